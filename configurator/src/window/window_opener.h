// Opening the window's address as an application window: the program named by
// TARQ_CONFIG_BROWSER when set ("none" opens nothing), else Chromium with --app, else
// xdg-open; with no display there is nothing to open. The address is printed in every case,
// so the installer can open it by hand.
#pragma once

#include <string>

namespace tarq::config {

class WindowOpener {
 public:
  WindowOpener() = default;
  WindowOpener(const WindowOpener&) = delete;
  WindowOpener& operator=(const WindowOpener&) = delete;
  ~WindowOpener();  // collects the browser's launcher if it has ended

  // True when a program to open the window exists (and, for the defaults, a display).
  static bool CanOpen();

  // Prints the address and starts the browser; false when none could be started.
  bool Open(const std::string& url);

  // Opens another address (a provider's sign-in page) in the installer's usual browser, not
  // as an application window: the program of TARQ_CONFIG_BROWSER when set ("none" opens
  // nothing), else the system's opener of addresses. False when nothing could be started.
  static bool OpenAddress(const std::string& url);

 private:
  int child_ = -1;
};

}  // namespace tarq::config
