// Opening the window on Windows (see window_opener.h): the program named by
// TARQ_CONFIG_BROWSER ("none" opens nothing), else Microsoft Edge as an application window
// ("msedge --app=<address>") when Edge is installed, else the default browser through
// ShellExecute. The address is printed in every case.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tarq/platform/registry.h"
#include "tarq/platform/wide.h"
#include "window/window_opener.h"

namespace tarq::config {
namespace {

namespace reg = platform::registry;
using platform::Widen;

std::optional<std::string> Chosen() {
  const char* chosen = std::getenv("TARQ_CONFIG_BROWSER");
  if (chosen == nullptr || *chosen == '\0') return std::nullopt;
  return std::string(chosen);
}

bool Exists(const std::string& path) {
  const DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Edge's executable: its registration under App Paths, else its usual folders.
std::optional<std::string> FindEdge() {
  constexpr const char* kAppPath =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  for (reg::Hive hive : {reg::Hive::kCurrentUser, reg::Hive::kLocalMachine})
    if (auto path = reg::GetString(hive, kAppPath, ""); path && Exists(*path)) return *path;
  for (const char* root : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const char* folder = std::getenv(root);
    if (folder == nullptr) continue;
    std::string path = std::string(folder) + "\\Microsoft\\Edge\\Application\\msedge.exe";
    if (Exists(path)) return path;
  }
  return std::nullopt;
}

// Starts a program without waiting for it; false when it cannot be started.
bool Launch(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    if (!line.empty()) line += L' ';
    line += L'"' + Widen(a) + L'"';  // paths and addresses hold no double quotes
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    std::cerr << "TarqConfig: cannot start " << argv[0] << ": "
              << platform::SystemMessage(GetLastError()) << "\n";
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

WindowOpener::~WindowOpener() = default;

bool WindowOpener::OpenAddress(const std::string& url) {
  if (auto chosen = Chosen()) return *chosen != "none" && Launch({*chosen, url});
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return rc > 32;
}

bool WindowOpener::CanOpen() { return Chosen().value_or("") != "none"; }

bool WindowOpener::Open(const std::string& url) {
  std::cout << "Ventana de configuración: " << url << std::endl;
  bool opened = false;
  if (auto chosen = Chosen()) {
    opened = *chosen != "none" && Launch({*chosen, url});
  } else if (auto edge = FindEdge()) {
    opened = Launch({*edge, "--app=" + url});
  } else {
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    opened = rc > 32;
  }
  if (!opened) std::cout << "Abra esa dirección en un navegador de este equipo." << std::endl;
  return opened;
}

}  // namespace tarq::config
