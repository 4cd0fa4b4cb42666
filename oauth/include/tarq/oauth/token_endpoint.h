// The provider's endpoints as a client speaks to them: every request is a form-encoded POST
// over HTTPS (https.h), every answer JSON.
//   RequestDeviceCode  the device authorization request (RFC 8628 §3.1-3.2)
//   PollDeviceToken    the device access token request (RFC 8628 §3.4-3.5)
//   ExchangeCode       the authorization code with its PKCE verifier (RFC 6749 §4.1.3, RFC 7636)
//   Refresh            a refresh token for a new access token (RFC 6749 §6)
// A failure's text is in plain words and never holds a token, a code or a secret: the
// provider's own words (its error_description) are kept in `TokenAnswer::text`.
#pragma once

#include <chrono>
#include <string>

#include "tarq/error.h"
#include "tarq/oauth/provider.h"

namespace tarq::oauth {

struct DeviceCode {
  std::string device_code;
  std::string user_code;                  // shown to the user
  std::string verification_uri;           // where the user types it
  std::string verification_uri_complete;  // the same with the code in it; may be empty
  std::chrono::seconds expires_in{0};
  std::chrono::seconds interval{5};  // between polls; 5 s when the provider gives none
};

Expected<DeviceCode> RequestDeviceCode(const Provider& provider);

struct Tokens {
  std::string access_token;
  std::chrono::seconds expires_in{0};  // 0: the provider did not say
  std::string refresh_token;           // empty: the provider kept the one given
  std::string scope;
};

// What a token request came to.
enum class TokenOutcome {
  kGranted,       // `tokens` holds them
  kPending,       // device flow: the user has not approved yet; poll again after the interval
  kSlowDown,      // device flow: poll again, at `interval` from now on
  kExpired,       // device flow: the code expired; start over
  kDenied,        // the user refused
  kInvalidGrant,  // the refresh token or code is no longer good: the account must sign in again
  kRefused,       // any other error the provider answered
  kFailed,        // no answer that could be read: network, TLS, HTTP, malformed JSON
};

struct TokenAnswer {
  TokenOutcome outcome = TokenOutcome::kFailed;
  Tokens tokens;                     // kGranted
  std::chrono::seconds interval{0};  // kSlowDown: the new polling interval
  std::string error;                 // the provider's error code ("invalid_grant", ...)
  std::string text;                  // the provider's error_description, or the failure's text
};

// `interval` is the interval in use: on slow_down the answer's interval is it plus 5 s
// (RFC 8628 §3.5) unless the provider names one.
TokenAnswer PollDeviceToken(const Provider& provider, const std::string& device_code,
                            std::chrono::seconds interval);
TokenAnswer ExchangeCode(const Provider& provider, const std::string& code,
                         const std::string& code_verifier, const std::string& redirect_uri);
TokenAnswer Refresh(const Provider& provider, const std::string& refresh_token);

// PKCE (RFC 7636, method S256): a fresh verifier of 43 characters and its challenge.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Expected<Pkce> NewPkce();

// The address that starts an authorization-code sign-in in the browser: the provider's
// authorize endpoint with response_type=code, the client, the redirect address, the scope,
// `state` and the PKCE challenge (S256); for Google also access_type=offline and prompt=consent,
// so that a refresh token is given.
std::string AuthorizeUrl(const Provider& provider, const std::string& redirect_uri,
                         const std::string& state, const std::string& code_challenge);

// Parsing a token endpoint's answer (HTTP status, content type, body): exposed for the tests.
TokenAnswer ReadTokenAnswer(int status, const std::string& content_type, const std::string& body,
                            std::chrono::seconds interval = std::chrono::seconds(0));
Expected<DeviceCode> ReadDeviceCodeAnswer(int status, const std::string& content_type,
                                          const std::string& body);

}  // namespace tarq::oauth
