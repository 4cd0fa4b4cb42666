// "TarqConfig check": is the install folder's config.json complete enough to start the service.
#include "config_check.h"

#include <filesystem>
#include <iostream>

#include "config_file.h"
#include "tarq/platform/host.h"
#include "tarq/settings.h"

namespace tarq::config {

std::string ConfigProblem(const std::string& path) {
  auto stored = ReadConfigFile(path, settings::PasswordKey());
  if (!stored) {
    const std::string& text = stored.error().text();
    return text.substr(0, text.find('\n'));  // what is wrong, without what to do in the window
  }
  std::string missing;
  if (stored->tarq.Puerto.empty()) missing += " \"port\"";
  if (stored->tarq.EmpresaDir.empty()) missing += " \"dirempresa\"";
  return missing.empty() ? "" : path + " no indica" + missing + ".";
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
