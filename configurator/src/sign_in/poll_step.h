// The device flow's reaction to each answer of the token endpoint (RFC 8628 §3.5): wait and
// poll again (at a slower pace after slow_down), signed in, or stop with the reason in the
// installer's words.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tarq/oauth/token_endpoint.h"

namespace tarq::config::sign_in {

struct PollStep {
  enum class Next { kWait, kSignedIn, kStop };
  Next next = Next::kWait;
  std::chrono::seconds interval{0};  // kWait: until the next poll
  std::string message;  // kStop: why, in Spanish; kWait: a note for the window, "" for none
};

// `interval` is the one in use; `provider` names the provider in the texts ("Microsoft").
PollStep NextPollStep(const oauth::TokenAnswer& answer, std::chrono::seconds interval,
                      std::string_view provider);

// The end of a sign-in whose tokens came without a refresh token: the service could not renew
// them, so it is no sign-in. Shared by both flows.
std::string NoRefreshTokenText(std::string_view provider);

}  // namespace tarq::config::sign_in
