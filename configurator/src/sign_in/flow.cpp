// A sign-in's talk with the provider on its own thread (see flow.h).
#include "sign_in/flow.h"

#include "sign_in/poll_step.h"

namespace tarq::config::sign_in {

SignInFlow::SignInFlow(oauth::Provider provider, Poster post, FlowCallbacks callbacks)
    : provider_(std::move(provider)), post_(std::move(post)), callbacks_(std::move(callbacks)) {}

std::unique_ptr<SignInFlow> SignInFlow::StartDevice(oauth::Provider provider, Poster post,
                                                    FlowCallbacks callbacks) {
  std::unique_ptr<SignInFlow> flow(
      new SignInFlow(std::move(provider), std::move(post), std::move(callbacks)));
  flow->thread_ = std::thread([f = flow.get()] { f->RunDevice(); });
  return flow;
}

std::unique_ptr<SignInFlow> SignInFlow::StartExchange(oauth::Provider provider, std::string code,
                                                      std::string verifier,
                                                      std::string redirect_uri, Poster post,
                                                      FlowCallbacks callbacks) {
  std::unique_ptr<SignInFlow> flow(
      new SignInFlow(std::move(provider), std::move(post), std::move(callbacks)));
  flow->thread_ = std::thread(
      [f = flow.get(), code = std::move(code), verifier = std::move(verifier),
       redirect_uri = std::move(redirect_uri)] { f->RunExchange(code, verifier, redirect_uri); });
  return flow;
}

SignInFlow::~SignInFlow() {
  *live_ = false;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SignInFlow::Cancel() {
  *live_ = false;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

void SignInFlow::Post(std::function<void()> task) {
  post_([live = live_, task = std::move(task)] {
    if (*live) task();
  });
}

bool SignInFlow::Pause(std::chrono::seconds wait) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, wait, [this] { return cancelled_; });
}

std::string SignInFlow::Name() const {
  return provider_.kind == oauth::ProviderKind::kGoogle ? "Google" : "Microsoft";
}

void SignInFlow::RunDevice() {
  auto code = oauth::RequestDeviceCode(provider_);
  if (!code) {
    Post([this, why = code.error().text()] {
      callbacks_.failed("No se pudo pedir el código a " + Name() + ": " + why);
    });
    return;
  }
  Post([this, shown = *code] { callbacks_.code_shown(shown); });
  const auto deadline = std::chrono::steady_clock::now() + code->expires_in;
  std::chrono::seconds interval =
      code->interval.count() > 0 ? code->interval : std::chrono::seconds(5);
  std::string note;
  while (Pause(interval)) {
    if (code->expires_in.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
      oauth::TokenAnswer expired;
      expired.outcome = oauth::TokenOutcome::kExpired;
      Post([this, why = NextPollStep(expired, interval, Name()).message] {
        callbacks_.failed(why);
      });
      return;
    }
    oauth::TokenAnswer answer = oauth::PollDeviceToken(provider_, code->device_code, interval);
    PollStep step = NextPollStep(answer, interval, Name());
    switch (step.next) {
      case PollStep::Next::kWait:
        interval = step.interval;
        if (step.message != note) {
          note = step.message;
          Post([this, note] { callbacks_.note(note); });
        }
        break;
      case PollStep::Next::kSignedIn:
        Post([this, tokens = std::move(answer.tokens)]() mutable {
          callbacks_.signed_in(std::move(tokens));
        });
        return;
      case PollStep::Next::kStop:
        Post([this, why = std::move(step.message)] { callbacks_.failed(why); });
        return;
    }
  }
}

void SignInFlow::RunExchange(const std::string& code, const std::string& verifier,
                             const std::string& redirect_uri) {
  oauth::TokenAnswer answer = oauth::ExchangeCode(provider_, code, verifier, redirect_uri);
  std::string why;
  if (answer.outcome != oauth::TokenOutcome::kGranted) {
    const std::string said = answer.error.empty()
                                 ? answer.text
                                 : answer.error + (answer.text.empty() ? "" : ": " + answer.text);
    why = answer.outcome == oauth::TokenOutcome::kFailed
              ? "No se pudo completar el inicio de sesión con " + Name() + ": " + answer.text
              : Name() + " no aceptó el inicio de sesión (" + said + ").";
  } else if (answer.tokens.refresh_token.empty()) {
    why = NoRefreshTokenText(Name());
  }
  if (!why.empty()) {
    Post([this, why] { callbacks_.failed(why); });
    return;
  }
  Post([this, tokens = std::move(answer.tokens)]() mutable {
    callbacks_.signed_in(std::move(tokens));
  });
}

}  // namespace tarq::config::sign_in
