// The browser's return from the provider's sign-in page to the loopback address (RFC 8252 §7.3,
// RFC 6749 §4.1.2): the redirect's query read, its `state` checked against the one sent, and
// the outcome in the installer's words.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tarq::config::sign_in {

// The query of a request target ("/path?a=1&b=%20"), form-decoded; the first of a repeated
// name counts.
std::map<std::string, std::string, std::less<>> QueryOf(std::string_view target);

struct RedirectOutcome {
  enum class Kind {
    kForeign,  // no `state`, or not this sign-in's: ignored, the sign-in keeps waiting
    kCode,     // the authorization code, in `code`
    kRefused,  // the provider answered with an error, told in `failure`
  };
  Kind kind = Kind::kForeign;
  std::string code;
  std::string failure;  // for the window and the browser, in Spanish
};

// Reads a redirect to the loopback address of a sign-in that sent `state`; `provider` names
// the provider in the texts ("Google").
RedirectOutcome ReadRedirect(std::string_view target, std::string_view state,
                             std::string_view provider);

// The page the browser shows after the redirect.
std::string RedirectPage(const RedirectOutcome& outcome);

}  // namespace tarq::config::sign_in
