// "TarqConfig check": can the service run on the install folder's config.json.
#include "config_check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config_file.h"
#include "tarq/config_rules.h"
#include "tarq/path.h"
#include "tarq/platform/host.h"
#include "tarq/settings.h"

namespace tarq::config {

std::string ConfigProblem(const std::string& path) {
  // The stored password is judged by the rules below, whose text names the key: read without
  // deciphering it here.
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) return path + ": " + std::strerror(errno);
  auto tarq = DecodeTarq(text.str());
  if (!tarq) return path + ": " + tarq.error().text();
  auto problem = config_rules::FindProblem(
      {tarq->Puerto, tarq->EmpresaDir, std::string_view(tarq->Smtp.Pass)}, settings::PasswordKey());
  return problem ? path + ": " + problem->text : "";
}

int CheckCommand() {
  auto folder = platform::ExecutableFolder();
  if (!folder) {
    std::cout << "TarqConfig check: " << folder.error().text() << std::endl;
    return 1;
  }
  std::error_code ec;
  std::filesystem::current_path(std::u8string(folder->begin(), folder->end()), ec);
  if (ec) {
    std::cout << "TarqConfig check: " << *folder << ": " << ec.message() << std::endl;
    return 1;
  }
  const std::string problem = ConfigProblem(std::string(kConfigFileName));
  std::cout << (problem.empty() ? "config.json está completo." : problem) << std::endl;
  return problem.empty() ? 0 : 1;
}

}  // namespace tarq::config
