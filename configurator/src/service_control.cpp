// Service control through the service program and systemctl.
#include "service_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tarq/platform/process.h"

namespace tarq::config {
namespace {

std::string Systemctl() {
  const char* v = std::getenv("TARQ_SYSTEMCTL");
  return v != nullptr && *v != '\0' ? v : "systemctl";
}

// The state line of "systemctl status": the one that begins with "Active:".
std::string_view FindStateLine(std::string_view output) {
  while (!output.empty()) {
    std::size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    std::size_t b = line.find_first_not_of(" \t\r");
    std::size_t e = line.find_last_not_of(" \t\r");
    if (b != std::string_view::npos) {
      line = line.substr(b, e - b + 1);
      if (line.starts_with("Active:")) return line;
    }
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return {};
}

}  // namespace

Expected<bool> RunServiceProgram(std::string_view verb) {
  std::string program = "./" + std::string(kServiceName);
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(program.c_str(), X_OK) != 0)
    program = std::string(kServiceName);  // along PATH

  auto run = platform::RunProcess({program, std::string(verb)});
  if (!run) return run.error();
  return run->exit_code == 0 && !run->output.empty();
}

ServiceState StateFromQuery(std::string_view output) {
  std::string_view line = FindStateLine(output);  // "Active: active (running) since ..."
  if (line.empty()) return ServiceState::kUnknown;
  std::string_view rest = line.substr(std::string_view("Active:").size());
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const std::string_view word = rest.substr(0, rest.find(' '));
  if (word == "active" || word == "reloading") return ServiceState::kRunning;
  if (word == "activating") return ServiceState::kStarting;  // also between automatic restarts
  if (word == "inactive" || word == "deactivating" || word == "failed")
    return ServiceState::kStopped;
  return ServiceState::kUnknown;
}

std::string StatusLine(const Expected<std::string>& output, int exit_code) {
  if (!output)
    return "Estado del servicio TARQAPI desconocido: no se pudo consultar (" +
           output.error().text() + ").";
  std::string_view line = FindStateLine(*output);
  if (!line.empty()) return std::string(line);
  // systemctl's exit status 4: no such unit.
  if (exit_code == 4) return "El servicio TARQAPI no está instalado.";
  return "Estado del servicio TARQAPI desconocido (la consulta terminó con código " +
         std::to_string(exit_code) + ").";
}

std::vector<std::string> StatusCommand() {
  return {Systemctl(), "status", std::string(kServiceName), "--no-pager", "--lines=0"};
}

}  // namespace tarq::config
