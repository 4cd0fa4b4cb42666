// TarqConfig: the installer's configurator of the kiosk service. Finds the service's install
// folder through the registry, works there, and shows the configuration window until the
// window is closed. "TarqConfig check" only tells whether config.json lets the service run.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "body.h"
#include "config_check.h"
#include "startup_problem.h"
#include "tarq/path.h"
#include "tarq/platform/host.h"
#include "tarq/platform/registry.h"
#include "tarq/settings.h"
#include "ui/tree_ui.h"
#include "window/window_host.h"
#include "window/window_opener.h"

namespace {

using namespace tarq::config;
namespace platform = tarq::platform;

std::string AssetDir() {
  auto folder = platform::ExecutableFolder();
  return (folder ? *folder : std::string(".")) + "/tarqconfig-web";
}

// Tells the installer on standard error and, when a window can be shown, on a page.
int Report(const StartupProblem& problem) {
  std::cerr << "TarqConfig: " << problem.what << "\n";
  if (!problem.todo.empty()) std::cerr << problem.todo << "\n";
  if (!WindowOpener::CanOpen()) return 1;
  WindowOpener opener;
  // A page that never comes is not waited for long: the text above has told it all.
  WindowHost window({AssetDir(), [&opener](const std::string& url) { opener.Open(url); },
                     std::chrono::milliseconds(3000), std::chrono::seconds(60)});
  ElementTreeUi ui(&window);
  std::unique_ptr<Element> page = BuildProblemPage(ui, problem);
  if (auto err = ui.Run(*page)) std::cerr << "TarqConfig: " << err->text() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "check") return CheckCommand();
  if (auto err = tarq::settings::CheckPasswordKey()) {
    return Report({err->text(),
                   "Corrija TARQ_PASSWORD_KEY (la misma en TARQAPI y TarqConfig) y abra TarqConfig "
                   "de nuevo."});
  }
  auto install = platform::registry::GetString(platform::registry::Hive::kCurrentUser,
                                               "Software\\Tarq\\TARQAPI", "InstallPath");
  if (!install) {
    return Report(
        {"No se encontró la carpeta de instalación de TARQAPI: falta el valor "
         "InstallPath de HKEY_CURRENT_USER\\Software\\Tarq\\TARQAPI (" +
             install.error().text() + ").",
         "Instale TARQAPI (o vuelva a instalarlo) y abra TarqConfig de nuevo."});
  }
  std::cout << *install << "\n"
            << "Cambio de directorio" << std::endl;
  std::error_code ec;
  std::filesystem::current_path(tarq::PathFromUtf8(*install), ec);
  if (ec) {
    std::cerr << "TarqConfig: chdir " << *install << ": " << ec.message()
              << "; se sigue en la carpeta actual\n";
  }
  auto host = platform::Hostname();
  std::cout << (host && *host == tarq::settings::ConfigDevHost() ? "DESARROLLO" : "PRODUCCION")
            << std::endl;

  WindowOpener opener;
  WindowHostOptions options{AssetDir(), [&opener](const std::string& url) { opener.Open(url); }};
  options.open_address = [](const std::string& url) { return WindowOpener::OpenAddress(url); };
  WindowHost window(std::move(options));
  ElementTreeUi ui(&window);
  auto body = newBody(ui, &window);
  if (!body) return Report(ProblemFromText(body.error().text()));
  if (auto err = ui.Run(*(*body)->root)) {
    std::cerr << "TarqConfig: " << err->text() << "\n";
    return 1;
  }
  return 0;
}
