// Reading "config.json" into the service's Config, with the SMTP password turned back into
// clear text.
#include "utils/config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "tarq/config_rules.h"
#include "tarq/json_reader.h"
#include "tarq/platform/file_stamp.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "config.json";

// The file's bytes, or why it cannot be read.
Expected<std::string> ReadConfigFile() {
  std::error_code ec;
  if (fs::is_directory(kFile, ec)) return Error("es una carpeta, no un archivo");
  std::ifstream in(kFile, std::ios::binary);
  if (!in) return Error(std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error(std::strerror(errno));
  return ss.str();
}

}  // namespace

MaybeError Config::Read() {
  auto fault = Fill();
  if (!fault) return std::nullopt;
  logger::Println(fault->text);
  if (fault->password) return Error(fault->text);
  return Error("Config.Read() Falla al leer archivo config.json " + fault->text);
}

MaybeError Config::ReadForStart() {
  std::string what;
  auto fault = Fill();
  // A password that did not decipher stays as stored: the rules judge it again, so that the
  // text is theirs; one that did was judged by the same deciphering.
  std::optional<std::string_view> stored_password;
  if (fault && fault->password) stored_password = Smtp.Password;
  if (fault && !fault->password) {
    what = fault->text == "EOF" ? "está vacío" : fault->text;
  } else if (auto problem = config_rules::FindProblem({Port, DirEmpresa, stored_password},
                                                      settings::PasswordKey())) {
    what = std::move(problem->text);
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  fs::path file = fs::absolute(kFile, ec);
  if (ec) file = kFile;
  const std::u8string name = file.u8string();
  return Error("No se puede iniciar: " + std::string(name.begin(), name.end()) + ": " + what);
}

std::string Config::ReadOAuth(const Json& v) {
  Smtp.OAuth.reset();
  Smtp.OAuthFault.clear();
  if (v.is_null()) return {};  // a password account
  auto account = oauth::ReadOAuthAccount(v);
  if (account) {
    Smtp.OAuth = std::move(*account);
  } else {
    Smtp.OAuthFault = account.error().text();
  }
  return {};  // a mail setting: never a fault of the whole file
}

std::optional<Config::Fault> Config::Fill() {
  std::string decode_fault;
  bool password_read = false;
  auto text = ReadConfigFile();
  if (!text) {
    decode_fault = text.error().text();
  } else {
    auto json = ParseJson(*text, /*whole=*/false);
    if (!json) {
      decode_fault = json.error().text();
    } else {
      JsonFields smtp("Smtp");
      smtp.Text("host", &Smtp.Host)
          .Text("user", &Smtp.User)
          .Custom("password",
                  [&](const Json& v) -> std::string {
                    if (!v.is_string()) return JsonTypeFault(v, "Smtp", "password", "string");
                    Smtp.Password = v.get<std::string>();
                    password_read = true;
                    return {};
                  })
          .Int32("port", &Smtp.Port)
          .Custom("oauth", [&](const Json& v) { return ReadOAuth(v); });
      JsonFields colors("Colors");
      colors.Text("header", &Colors.Header).Text("body", &Colors.Body);
      JsonFields config("Config");
      config.Text("port", &Port)
          .Text("dirtarq", &DirTarq)
          .Text("dirempresa", &DirEmpresa)
          .Text("usertarq", &Usertarq)
          .Custom("Smtp", [&](const Json& v) { return smtp.Decode(v); })
          .Custom("Colors", [&](const Json& v) { return colors.Decode(v); });
      decode_fault = config.Decode(*json);
    }
  }

  // Only a password taken from the file in this reading is deciphered: one that stayed from an
  // earlier reading is clear already and deciphering it again would garble it.
  if (password_read && !Smtp.Password.empty()) {
    auto clear = RevealPassword(Smtp.Password, settings::PasswordKey());
    if (!clear) return Fault{clear.error().text(), /*password=*/true};
    Smtp.Password = std::move(*clear);
  }
  if (!decode_fault.empty()) return Fault{decode_fault};
  return std::nullopt;
}

std::string CompanyFolder(const Config& conf) {
  struct Kept {
    platform::FileStamp stamp;
    std::string given;   // the record's folder before the reading
    std::string folder;  // after it
  };
  static std::mutex mutex;
  static std::optional<Kept> kept;
  // Stamped before reading: a change made meanwhile shows in the next stamp.
  const auto stamp = platform::StampOf(kFile);
  if (stamp) {
    const std::lock_guard lock(mutex);
    if (kept && kept->stamp == *stamp && kept->given == conf.DirEmpresa) return kept->folder;
  }
  Config copy = conf;
  const bool read = !copy.Read();  // a configuration that cannot be read leaves the copy as given
  if (read && stamp && !platform::TooRecent(*stamp)) {
    const std::lock_guard lock(mutex);
    kept = Kept{*stamp, conf.DirEmpresa, copy.DirEmpresa};
  }
  return copy.DirEmpresa;
}

}  // namespace tarq::utils
