// What work that outlives one event of the window needs of it: a way back onto the window's
// thread that also has the page show the tree again, the installer's browser, and the browser's
// redirects to a loopback address (a provider's sign-in page returning to TarqConfig). The
// window host gives them; the tests give their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::config {

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Runs `task` on the window's thread between two events, then has the page show the tree
  // again. Callable from any thread; a task posted when the window no longer runs is dropped.
  virtual void Post(std::function<void()> task) = 0;

  // Opens an address in the installer's browser; false when none could be started.
  virtual bool OpenAddress(const std::string& url) = 0;

  // Receives the browser's requests to "http://127.0.0.1:<port>/" with a query, from now until
  // StopRedirects: each goes to `receive` on the window's thread with its target, and the text
  // that it gives is the page the browser shows. Gives that address ("http://127.0.0.1:<port>/").
  virtual Expected<std::string> ReceiveRedirects(
      std::function<std::string(std::string_view target)> receive) = 0;
  virtual void StopRedirects() = 0;
};

}  // namespace tarq::config
