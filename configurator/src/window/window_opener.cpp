// Starting the browser for the window.
#include "window/window_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tarq::config {
namespace {

std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

// The command that opens `url`, empty when there is none.
std::vector<std::string> BrowserCommand(const std::string& url) {
  if (const char* chosen = std::getenv("TARQ_CONFIG_BROWSER"); chosen != nullptr && *chosen) {
    if (std::strcmp(chosen, "none") == 0) return {};
    return {chosen, url};
  }
  if (!HasDisplay()) return {};
  if (auto chromium = FindOnPath("chromium")) return {*chromium, "--app=" + url};
  if (auto xdg = FindOnPath("xdg-open")) return {*xdg, url};
  return {};
}

// Starts `command` with no input or output of ours; the child's id, or -1 after saying why not.
pid_t Spawn(std::vector<std::string> command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::cerr << "TarqConfig: cannot start " << command[0] << ": " << std::strerror(rc) << "\n";
    return -1;
  }
  return pid;
}

}  // namespace

bool WindowOpener::OpenAddress(const std::string& url) {
  std::vector<std::string> command;
  if (const char* chosen = std::getenv("TARQ_CONFIG_BROWSER"); chosen != nullptr && *chosen) {
    if (std::strcmp(chosen, "none") == 0) return false;
    command = {chosen, url};
  } else if (auto xdg = FindOnPath("xdg-open"); xdg && HasDisplay()) {
    command = {*xdg, url};
  } else {
    return false;
  }
  const pid_t pid = Spawn(std::move(command));
  if (pid < 0) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();  // the opener ends at once
  return true;
}

WindowOpener::~WindowOpener() {
  if (child_ > 0) ::waitpid(child_, nullptr, WNOHANG);
}

bool WindowOpener::CanOpen() { return !BrowserCommand("about:blank").empty(); }

bool WindowOpener::Open(const std::string& url) {
  std::cout << "Ventana de configuración: " << url << std::endl;
  std::vector<std::string> command = BrowserCommand(url);
  if (command.empty()) {
    std::cout << "Abra esa dirección en un navegador de este equipo." << std::endl;
    return false;
  }
  const pid_t pid = Spawn(std::move(command));
  if (pid < 0) {
    std::cout << "Abra esa dirección en un navegador de este equipo." << std::endl;
    return false;
  }
  child_ = pid;
  return true;
}

}  // namespace tarq::config
