// Service control on Windows (see service_control.h): "TARQAPI.exe" with "start" or "stop"
// (the working directory, which start-up made the install folder, then the search path), and
// the service's state from "cmd" with the one argument "/k sc query TARQAPI": the fourth piece
// of its output, cut after each line feed, without its surrounding blanks and line ending.
#include <windows.h>

#include "service_control.h"
#include "tarq/platform/process.h"

namespace tarq::config {

Expected<bool> RunServiceProgram(std::string_view verb) {
  // CreateProcess looks in the program's folder, the working directory, then the search path;
  // the working directory is the install folder, where TARQAPI.exe lies.
  const std::string program = std::string(kServiceName) + ".exe";
  auto run = platform::RunProcess({program, std::string(verb)});
  if (!run) return run.error();
  return run->exit_code == 0 && !run->output.empty();
}

ServiceState StateFromQuery(std::string_view output) {
  // "        STATE              : 4  RUNNING": the number is the service manager's state.
  while (!output.empty()) {
    const std::size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    const std::size_t b = line.find_first_not_of(" \t");
    if (b != std::string_view::npos && line.substr(b).starts_with("STATE")) {
      const std::size_t colon = line.find(':');
      const std::size_t digit =
          colon == std::string_view::npos ? colon : line.find_first_not_of(" \t", colon + 1);
      const char state = digit == std::string_view::npos ? '\0' : line[digit];
      if (state == '4') return ServiceState::kRunning;
      if (state == '2') return ServiceState::kStarting;                 // start pending
      if (state == '1' || state == '3') return ServiceState::kStopped;  // stopped, stop pending
      return ServiceState::kUnknown;
    }
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return ServiceState::kUnknown;
}

std::string StatusLine(const Expected<std::string>& output, int /*exit_code*/) {
  if (!output)
    return "Estado del servicio TARQAPI desconocido: no se pudo consultar (" +
           output.error().text() + ").";
  std::string_view rest = *output;
  std::string_view piece;
  for (int i = 0; i < 4; ++i) {
    const std::size_t nl = rest.find('\n');
    piece = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    if (nl == std::string_view::npos) {
      if (i < 3) return "El servicio TARQAPI no está instalado (sc query no lo encontró).";
      break;
    }
    rest.remove_prefix(nl + 1);
  }
  const std::size_t b = piece.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  return std::string(piece.substr(b, piece.find_last_not_of(" \t\r\n") - b + 1));
}

std::vector<std::string> StatusCommand() {
  // "/k sc query TARQAPI" is one argument; with its input on the null device cmd ends after
  // the query.
  return {"cmd", "/k sc query " + std::string(kServiceName)};
}

}  // namespace tarq::config
