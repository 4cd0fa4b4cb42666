// When the configurator cannot build its window: the installer is told on standard error and,
// when a window can be shown, by a page that says what is wrong and what to do.
#pragma once

#include <memory>
#include <string>

#include "ui/ui.h"

namespace tarq::config {

struct StartupProblem {
  std::string what;  // what is wrong
  std::string todo;  // what to do about it
};

// Splits a failure text of the form "what\ntodo".
StartupProblem ProblemFromText(const std::string& text);

// The page: a panel titled "TarqConfig no puede abrir la configuración" with both texts.
std::unique_ptr<Element> BuildProblemPage(Ui& ui, const StartupProblem& problem);

}  // namespace tarq::config
