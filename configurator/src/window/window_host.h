// The configurator's window on this host: a local HTTP server on 127.0.0.1 that serves the
// element tree as a page to a browser window, takes the page's events and answers each with
// the new rendering. Every address carries a random token; requests without it are refused.
// The page holds a presence connection open; when it closes and no page comes back within a
// few seconds, the window's event stream has ended and Run returns. Over that connection the
// host also tells the page to show the tree again after work posted from another thread, and
// the address's root takes a sign-in's redirect while one is awaited (window_services.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/tree_ui.h"
#include "window/window_services.h"

namespace tarq::config {

struct WindowHostOptions {
  std::string asset_dir;  // page.html, page.js, page.css, bootstrap.min.css
  // Called once the address is known (the page's address, token included).
  std::function<void(const std::string& url)> open_window;
  // How long a page may stay away before the window counts as closed.
  std::chrono::milliseconds grace{3000};
  // How long to wait for the first page; zero waits as long as it takes.
  std::chrono::milliseconds first_page_wait{0};
  // Opens another address (a provider's sign-in page) in the installer's browser.
  std::function<bool(const std::string& url)> open_address;
};

struct Host;

class WindowHost final : public EventLoop, public WindowServices {
 public:
  explicit WindowHost(WindowHostOptions options);
  ~WindowHost() override;
  MaybeError Run(Element& root, ElementTreeUi& ui) override;

  void Post(std::function<void()> task) override;
  bool OpenAddress(const std::string& url) override;
  Expected<std::string> ReceiveRedirects(
      std::function<std::string(std::string_view target)> receive) override;
  void StopRedirects() override;

 private:
  WindowHostOptions options_;
  std::mutex live_mutex_;
  Host* live_ = nullptr;  // while Run runs
};

// A token of 64 hexadecimal digits (256 bits) from the system's random source.
std::string MakeWindowToken();

// The event that the page posts, from its JSON text.
Expected<WindowEvent> ParseWindowEvent(std::string_view json);

}  // namespace tarq::config
