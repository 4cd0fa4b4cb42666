// The status box and the "Iniciar" / "Detener" buttons, over the platform's service control
// (service_control.cpp on Linux, service_control_win32.cpp on Windows).
#include <iostream>

#include "service_control.h"
#include "tarq/platform/process.h"

namespace tarq::config {

namespace {

// Runs the verb and refreshes the status box; says in the box when the verb failed and the
// service is not in the state the verb asks for.
void RunVerb(Body& b, std::string_view verb, ServiceState wanted, std::string_view what) {
  auto done = RunServiceProgram(verb);
  if (!done) std::cerr << "TarqConfig: " << done.error().text() << "\n";
  if (RefreshEstado(b) == wanted || (done && *done)) return;
  const std::string text =
      "No se pudo " + std::string(what) + " el servicio TARQAPI" +
      (done ? std::string("; el motivo quedó en TARQapi.log.") : " (" + done.error().text() + ").");
  b.ui.AppendChild(*b.estado, b.ui.MakeParagraph(text));
}

}  // namespace

ServiceState RefreshEstado(Body& b) {
  b.ui.RemoveChildren(*b.estado, b.em);
  auto result = platform::RunProcess(StatusCommand());
  const std::string line =
      result ? StatusLine(result->output, result->exit_code) : StatusLine(result.error(), -1);
  b.ui.AppendChild(*b.estado, b.ui.MakeParagraph(line));
  return result ? StateFromQuery(result->output) : ServiceState::kUnknown;
}

void CorrerServicio(Body& b) { RunVerb(b, "start", ServiceState::kRunning, "iniciar"); }
void PararServicio(Body& b) { RunVerb(b, "stop", ServiceState::kStopped, "detener"); }

void btnRunClick(Body& b) { CorrerServicio(b); }
void btnStopClick(Body& b) { PararServicio(b); }

}  // namespace tarq::config
