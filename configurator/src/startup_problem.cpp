// The start-up problem page.
#include "startup_problem.h"

namespace tarq::config {

StartupProblem ProblemFromText(const std::string& text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string::npos) return {text, ""};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

std::unique_ptr<Element> BuildProblemPage(Ui& ui, const StartupProblem& problem) {
  auto root = ui.MakeElement("div");
  ui.AddClass(*root, "container-fluid");
  Panel panel = ui.MakePanel("TarqConfig no puede abrir la configuración");
  ui.AddClass(*panel.panel, "panel-danger");
  ui.AppendChild(*panel.body, ui.MakeParagraph(problem.what));
  if (!problem.todo.empty()) {
    auto todo = ui.MakeParagraph(problem.todo);
    ui.AddClass(*todo, "text-info");
    ui.AppendChild(*panel.body, std::move(todo));
  }
  ui.AppendChild(*panel.body, ui.MakeParagraph("Cierre esta ventana cuando termine."));
  ui.AppendChild(*root, std::move(panel.panel));
  return root;
}

}  // namespace tarq::config
