// The working directories of the service: the root folder (the executable's folder, or the
// development root on the development host) and the files, promotions, templates and public
// folders below it.
#ifdef _WIN32
#include <direct.h>

#include "tarq/platform/wide.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "tarq/platform/host.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/misc.h"

namespace tarq::utils {

std::string Dir_root;
std::string Dir_files;
std::string Dir_promos;
std::string Dir_templates;
std::string Dir_public;

namespace {

// The folder separator of the paths below: "\\" on Windows, "/" on Linux.
#ifdef _WIN32
constexpr const char* kSep = "\\";
int ChangeDir(const std::string& dir) { return ::_wchdir(platform::Widen(dir).c_str()); }
#else
constexpr const char* kSep = "/";
int ChangeDir(const std::string& dir) { return ::chdir(dir.c_str()); }
#endif

// The process's console logger: "YYYY/MM/DD hh:mm:ss text" on standard error.
void ConsoleLog(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::cerr << stamp << ' ' << text << '\n' << std::flush;
}

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

MaybeError Read_Dirs() {
  ConsoleLog("Evaluando Entorno");
  auto host = platform::Hostname();
  std::string name = host ? *host : std::string();
  std::string dev_host = settings::DevHost();
  if (!dev_host.empty() && name == dev_host) {
    ConsoleLog("Aplicando Entorno de Desarrollo - " + Upper(dev_host));
    Dir_root = settings::DevRoot();
    Dir_public = Dir_root + kSep + ".." + kSep + "public";
  } else {
    ConsoleLog("Aplicando Entorno de Produccion");
    auto folder = platform::ExecutableFolder();
    Dir_root = folder ? *folder : std::string();
    if (ChangeDir(Dir_root) != 0)
      CheckErr(Error("chdir " + Dir_root + ": " + std::strerror(errno)));
    Dir_public = Dir_root + kSep + "public";
  }
  Dir_files = Dir_root + kSep + "files" + kSep;
  Dir_promos = Dir_root + kSep + "promos" + kSep;
  Dir_templates = Dir_root + kSep + "templates" + kSep;
  return std::nullopt;
}

}  // namespace tarq::utils
