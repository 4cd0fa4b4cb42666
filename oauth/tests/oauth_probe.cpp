// oauth-probe: drives the sign-in library from the integration tests, one request per run, and
// prints what came back as one JSON line. Secrets come from the environment, never the command
// line: TARQ_PROBE_TOKEN (a refresh token), TARQ_PROBE_SECRET (a secret to protect).
//   oauth-probe refresh microsoft|google        Refresh with TARQ_PROBE_TOKEN
//   oauth-probe device microsoft                RequestDeviceCode, then PollDeviceToken until
//                                               it ends (the user code on a line of its own)
//   oauth-probe pkce                            a new verifier and challenge
//   oauth-probe authorize google REDIRECT STATE CHALLENGE     the browser's address
//   oauth-probe exchange google CODE VERIFIER REDIRECT         ExchangeCode
//   oauth-probe protect FOLDER WHAT             ProtectSecret of TARQ_PROBE_SECRET
//   oauth-probe unprotect FOLDER STORED         UnprotectSecret
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tarq/oauth/provider.h"
#include "tarq/oauth/token_endpoint.h"
#include "tarq/path.h"
#include "tarq/platform/protected_secret.h"

namespace {

using namespace tarq;
using Json = nlohmann::json;

std::string OutcomeName(oauth::TokenOutcome o) {
  switch (o) {
    case oauth::TokenOutcome::kGranted:
      return "granted";
    case oauth::TokenOutcome::kPending:
      return "pending";
    case oauth::TokenOutcome::kSlowDown:
      return "slow_down";
    case oauth::TokenOutcome::kExpired:
      return "expired";
    case oauth::TokenOutcome::kDenied:
      return "denied";
    case oauth::TokenOutcome::kInvalidGrant:
      return "invalid_grant";
    case oauth::TokenOutcome::kRefused:
      return "refused";
    case oauth::TokenOutcome::kFailed:
      return "failed";
  }
  return "?";
}

Json Print(const oauth::TokenAnswer& a) {
  return {{"outcome", OutcomeName(a.outcome)},
          {"error", a.error},
          {"text", a.text},
          {"access_token", a.tokens.access_token},
          {"refresh_token", a.tokens.refresh_token},
          {"expires_in", a.tokens.expires_in.count()},
          {"interval", a.interval.count()}};
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

int Out(const Json& j) {
  std::cout << j.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  return 0;
}

int Fail(const std::string& text) {
  std::cout << Json{{"outcome", "failed"}, {"text", text}}.dump(-1, ' ', false,
                                                                Json::error_handler_t::replace)
            << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: oauth-probe VERB ...");
  const std::string verb = argv[1];
  auto provider = [&]() -> Expected<oauth::Provider> {
    auto kind = oauth::KindFromName(argc > 2 ? argv[2] : "");
    if (!kind) return Error("no provider");
    return oauth::ProviderFromSettings(*kind);
  };
  if (verb == "refresh") {
    auto p = provider();
    if (!p) return Fail(p.error().text());
    return Out(Print(oauth::Refresh(*p, Env("TARQ_PROBE_TOKEN"))));
  }
  if (verb == "device") {
    auto p = provider();
    if (!p) return Fail(p.error().text());
    auto code = oauth::RequestDeviceCode(*p);
    if (!code) return Fail(code.error().text());
    Out({{"user_code", code->user_code},
         {"verification_uri", code->verification_uri},
         {"interval", code->interval.count()}});
    std::chrono::seconds interval = code->interval;
    Json polls = Json::array();
    for (;;) {
      std::this_thread::sleep_for(interval);
      auto a = oauth::PollDeviceToken(*p, code->device_code, interval);
      polls.push_back(OutcomeName(a.outcome));
      if (a.outcome == oauth::TokenOutcome::kPending) continue;
      if (a.outcome == oauth::TokenOutcome::kSlowDown) {
        interval = a.interval;
        continue;
      }
      Json j = Print(a);
      j["polls"] = polls;
      return Out(j);
    }
  }
  if (verb == "pkce") {
    auto pkce = oauth::NewPkce();
    if (!pkce) return Fail(pkce.error().text());
    return Out({{"verifier", pkce->verifier}, {"challenge", pkce->challenge}});
  }
  if (verb == "authorize" && argc == 6) {
    auto p = provider();
    if (!p) return Fail(p.error().text());
    return Out({{"url", oauth::AuthorizeUrl(*p, argv[3], argv[4], argv[5])}});
  }
  if (verb == "exchange" && argc == 6) {
    auto p = provider();
    if (!p) return Fail(p.error().text());
    return Out(Print(oauth::ExchangeCode(*p, argv[3], argv[4], argv[5])));
  }
  if (verb == "protect" && argc == 4) {
    auto stored = platform::ProtectSecret(Env("TARQ_PROBE_SECRET"), PathFromUtf8(argv[2]), argv[3]);
    if (!stored) return Fail(stored.error().text());
    return Out({{"stored", *stored}});
  }
  if (verb == "unprotect" && argc == 4) {
    auto secret = platform::UnprotectSecret(argv[3], PathFromUtf8(argv[2]));
    if (!secret) return Fail(secret.error().text());
    return Out({{"secret", *secret}});
  }
  return Fail("unknown verb or arguments: " + verb);
}
