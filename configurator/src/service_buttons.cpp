// The status box and the "Iniciar" / "Detener" buttons, over the platform's service control
// (service_control.cpp on Linux, service_control_win32.cpp on Windows).
#include <iostream>

#include "service_control.h"
#include "tarq/platform/process.h"

namespace tarq::config {

void RefreshEstado(Body& b) {
  b.ui.RemoveChildren(*b.estado, b.em);
  auto result = platform::RunProcess(StatusCommand());
  const std::string line =
      result ? StatusLine(result->output, result->exit_code) : StatusLine(result.error(), -1);
  b.ui.AppendChild(*b.estado, b.ui.MakeParagraph(line));
}

void CorrerServicio(Body& b) {
  if (auto err = RunServiceProgram("start")) std::cerr << "TarqConfig: " << err->text() << "\n";
  RefreshEstado(b);
}

void PararServicio(Body& b) {
  if (auto err = RunServiceProgram("stop")) std::cerr << "TarqConfig: " << err->text() << "\n";
  RefreshEstado(b);
}

void btnRunClick(Body& b) { CorrerServicio(b); }
void btnStopClick(Body& b) { PararServicio(b); }

}  // namespace tarq::config
