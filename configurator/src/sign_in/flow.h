// One sign-in's talk with the provider, on a thread of its own so that the window stays
// responsive: the device flow (ask for a code, then poll the token endpoint at the interval the
// provider gives until the user approves, refuses or the code expires), or the exchange of an
// authorization code that the loopback redirect brought. What it learns reaches the window
// through `post`, on the window's thread; once cancelled, nothing more does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tarq/oauth/provider.h"
#include "tarq/oauth/token_endpoint.h"

namespace tarq::config::sign_in {

// Runs a task on the window's thread (WindowServices::Post).
using Poster = std::function<void(std::function<void()>)>;

struct FlowCallbacks {                                       // each called on the window's thread
  std::function<void(const oauth::DeviceCode&)> code_shown;  // device flow: show it
  std::function<void(const std::string&)> note;              // device flow: "" clears it
  std::function<void(oauth::Tokens)> signed_in;              // with a refresh token
  std::function<void(const std::string&)> failed;            // why, in Spanish
};

class SignInFlow {
 public:
  // The device authorization grant (RFC 8628).
  static std::unique_ptr<SignInFlow> StartDevice(oauth::Provider provider, Poster post,
                                                 FlowCallbacks callbacks);
  // The authorization code with its PKCE verifier, for the redirect address it was sent to.
  static std::unique_ptr<SignInFlow> StartExchange(oauth::Provider provider, std::string code,
                                                   std::string verifier, std::string redirect_uri,
                                                   Poster post, FlowCallbacks callbacks);

  SignInFlow(const SignInFlow&) = delete;
  SignInFlow& operator=(const SignInFlow&) = delete;
  ~SignInFlow();  // cancels and waits for the thread: a request under way ends by its timeout

  // Stops the flow: no callback runs after this (call on the window's thread).
  void Cancel();

 private:
  SignInFlow(oauth::Provider provider, Poster post, FlowCallbacks callbacks);
  void RunDevice();
  void RunExchange(const std::string& code, const std::string& verifier,
                   const std::string& redirect_uri);
  // Posts `task` to run on the window's thread unless the flow was cancelled by then.
  void Post(std::function<void()> task);
  // Waits `wait` or until cancelled; gives whether the flow goes on.
  bool Pause(std::chrono::seconds wait);
  std::string Name() const;

  oauth::Provider provider_;
  Poster post_;
  FlowCallbacks callbacks_;
  std::shared_ptr<bool> live_ =
      std::make_shared<bool>(true);  // read and written on the window's thread
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;  // under mutex_
  std::thread thread_;
};

}  // namespace tarq::config::sign_in
