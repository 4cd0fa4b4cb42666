// The status box and the "Iniciar" / "Detener" buttons, over the platform's service control
// (service_control.cpp on Linux, service_control_win32.cpp on Windows); a start waits for the
// service to serve (service_probe.cpp).
#include <chrono>
#include <iostream>
#include <thread>

#include "config_file.h"
#include "mail_sign_in.h"
#include "service_control.h"
#include "service_probe.h"
#include "tarq/config_rules.h"
#include "tarq/platform/process.h"
#include "tarq/settings.h"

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
  ShowSignInAgain(b);
  return result ? StateFromQuery(result->output) : ServiceState::kUnknown;
}

void CorrerServicio(Body& b) {
  auto done = RunServiceProgram("start");
  if (!done) std::cerr << "TarqConfig: " << done.error().text() << "\n";
  // The port the service was started on; a file without a usable one leaves the state alone
  // to judge by (the service refuses such a file, and ends).
  std::string port;
  if (auto stored = ReadConfigFile(std::string(kConfigFileName), settings::PasswordKey());
      stored && config_rules::ListenablePort(stored->tarq.Puerto))
    port = stored->tarq.Puerto;

  const auto give_up = std::chrono::steady_clock::now() + kStartWait;
  ServiceState state = RefreshEstado(b);
  for (;;) {
    if (state == ServiceState::kRunning &&
        (port.empty() || AnswersHello(port, std::chrono::seconds(2))))
      return;
    if (state != ServiceState::kRunning && state != ServiceState::kStarting) break;
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state = RefreshEstado(b);
  }

  std::string text;
  if (!done) {
    text = "No se pudo iniciar el servicio TARQAPI (" + done.error().text() + ").";
  } else if (!*done) {
    text = "No se pudo iniciar el servicio TARQAPI; el motivo quedó en TARQapi.log.";
  } else {
    const std::string why = LastLogEntry("TARQapi.log");
    text = state == ServiceState::kStopped ? "El servicio TARQAPI se detuvo al iniciar"
                                           : "El servicio TARQAPI no responde en el puerto " + port;
    text += why.empty() ? "; TARQapi.log no dice por qué." : ": " + why;
  }
  b.ui.AppendChild(*b.estado, b.ui.MakeParagraph(text));
}
void PararServicio(Body& b) { RunVerb(b, "stop", ServiceState::kStopped, "detener"); }

void btnRunClick(Body& b) { CorrerServicio(b); }
void btnStopClick(Body& b) { PararServicio(b); }

}  // namespace tarq::config
