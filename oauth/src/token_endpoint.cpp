// The provider's device-authorization and token endpoints (see token_endpoint.h).
#include "tarq/oauth/token_endpoint.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "tarq/base64.h"
#include "tarq/oauth/https.h"
#include "tarq/platform/random.h"
#include "tarq/sha256.h"
#include "tarq/strings.h"

namespace tarq::oauth {
namespace {

using Json = nlohmann::json;
using Form = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Builds a form body or query, such as "a=1&b=2". Names and values are encoded one by one, so an
// '&' or '=' inside a value cannot start a new field. The result has no leading '&', so whoever
// appends to it adds one.
std::string Encode(Form fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += FormEncode(name) + "=" + FormEncode(value);
  }
  return out;
}

// The unpadded URL alphabet that PKCE asks for. 32 bytes become 44 Base64 characters, the last of
// them '=', so 43 remain.
std::string Base64Url(std::string_view bytes) {
  std::string text = base64::Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

// Absent, null and non-string values all read as "", which the callers below treat as "not given".
std::string TextOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The longest time a provider's answer may name (a lifetime, a polling interval): a day. More is
// read as a day, so that a wrong or hostile answer cannot make a wait overflow or end at once.
constexpr std::int64_t kMostSeconds = 24 * 3600;

// A number of seconds given as a number or as digits (some providers quote it), within 0 and
// kMostSeconds; 0 when neither.
std::int64_t SecondsOf(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  // Tested before is_number_integer(), which is true for unsigned numbers too. Read as signed,
  // 18446744073709551615 would turn into -1 and be clamped to 0 instead of a day.
  if (it->is_number_unsigned())
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(it->get<std::uint64_t>(), kMostSeconds));
  // The parser keeps just negative integers as signed, so a value like -5 arrives here and becomes
  // 0.
  if (it->is_number_integer())
    return std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, kMostSeconds);
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!(d > 0)) return 0;  // negative, zero or not a number
    // The bound is compared as a double before the cast, because converting something like 1e300
    // to an integer is undefined. Fractions are dropped: 2.9 gives 2.
    return d >= static_cast<double>(kMostSeconds) ? kMostSeconds : static_cast<std::int64_t>(d);
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    // Nine digits at most keep stoll within range, and the digit check also turns down signs,
    // spaces and decimal points. "99999" passes and is then cut to 86400.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    return std::min<std::int64_t>(std::stoll(s), kMostSeconds);
  }
  return 0;
}

// The provider's own words (an error code, its description), as they go into the log, a mail's
// last failure and the window.
std::string WordsOf(const Json& j, const char* key) { return OneBoundedLine(TextOf(j, key), 400); }

// What the server answered instead of JSON, in a few words: never the body itself, which may
// be a whole HTML page.
std::string NotJson(int status, const std::string& content_type) {
  std::string text = "el servidor de inicio de sesión respondió HTTP " + std::to_string(status);
  // Drops the parameters: "text/html; charset=utf-8" is shown as "text/html". Without a ';' find()
  // gives npos and the whole type stays.
  if (!content_type.empty()) text += " (" + content_type.substr(0, content_type.find(';')) + ")";
  return text + " sin una respuesta JSON";
}

// The body as a JSON object, or nothing.
std::optional<Json> ObjectOf(const std::string& body) {
  // With exceptions off, broken JSON yields a discarded value, which is not an object, so it is
  // turned away together with arrays and plain values.
  Json j = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Leaves error empty, as that field carries only a code sent by the provider.
TokenAnswer Failed(std::string text) {
  TokenAnswer a;
  a.outcome = TokenOutcome::kFailed;
  a.text = std::move(text);
  return a;
}

// A request that got no answer becomes a kFailed answer, so callers have a single type to check.
// The interval matters only to a device poll, where "slow_down" adds to it.
TokenAnswer PostToken(const Provider& provider, const std::string& form,
                      std::chrono::seconds interval = std::chrono::seconds(0)) {
  auto answer = PostForm({provider.token_endpoint, form, provider.ca_file});
  if (!answer) return Failed(answer.error().text());
  return ReadTokenAnswer(answer->status, answer->content_type, answer->body, interval);
}

}  // namespace

// Sorts an answer in a fixed order: no JSON object is kFailed, a 2xx without "error" is a grant if
// its token is usable, and whatever is left is told apart by its error code.
TokenAnswer ReadTokenAnswer(int status, const std::string& content_type, const std::string& body,
                            std::chrono::seconds interval) {
  auto j = ObjectOf(body);
  if (!j) return Failed(NotJson(status, content_type));
  TokenAnswer a;
  // Read before the status is judged, because an error inside a 200 answer still counts. The code
  // is made one line first, so "invalid_grant\n" becomes "invalid_grant " and matches none of the
  // names below.
  a.error = WordsOf(*j, "error");
  if (status >= 200 && status < 300 && a.error.empty()) {
    a.tokens.access_token = TextOf(*j, "access_token");
    if (a.tokens.access_token.empty())
      return Failed("el servidor de inicio de sesión no dio un token de acceso");
    // A missing token_type is accepted; a type that is named must be Bearer, in one of these two
    // spellings.
    const std::string type = WordsOf(*j, "token_type");
    if (!type.empty() && type != "Bearer" && type != "bearer")
      return Failed("el servidor de inicio de sesión dio un token de tipo \"" + type +
                    "\", no Bearer");
    a.outcome = TokenOutcome::kGranted;
    // 0 when the provider named no readable lifetime.
    a.tokens.expires_in = std::chrono::seconds(SecondsOf(*j, "expires_in"));
    // Empty when the answer brought no new refresh token. The one sent with the request is not
    // copied here, so the caller has to hold on to it.
    a.tokens.refresh_token = TextOf(*j, "refresh_token");
    a.tokens.scope = TextOf(*j, "scope");
    return a;
  }
  a.text = WordsOf(*j, "error_description");
  // Here the status is outside 2xx and there is no code to go by, as with a 500 and
  // {"message":"oops"}. The status line replaces any description.
  if (a.error.empty()) {
    a.outcome = TokenOutcome::kFailed;
    a.text = NotJson(status, content_type);
    return a;
  }
  // From here on text is never empty: without a description the code stands in for it.
  if (a.text.empty()) a.text = a.error;
  if (a.error == "authorization_pending") {
    a.outcome = TokenOutcome::kPending;
  } else if (a.error == "slow_down") {
    a.outcome = TokenOutcome::kSlowDown;
    const std::int64_t given = SecondsOf(*j, "interval");
    // An absent, unreadable or negative interval reads as 0 and falls back to five seconds more
    // than the current one: 5 becomes 10, while a given 17 is taken as it is. The caller has to
    // pass the result to its next poll, or repeated slow-downs would not add up.
    a.interval = given > 0 ? std::chrono::seconds(given) : interval + std::chrono::seconds(5);
  } else if (a.error == "expired_token") {
    a.outcome = TokenOutcome::kExpired;
  } else if (a.error == "access_denied") {
    a.outcome = TokenOutcome::kDenied;
  } else if (a.error == "invalid_grant") {
    a.outcome = TokenOutcome::kInvalidGrant;
  } else {
    // Any other code, such as "invalid_client". Unlike kFailed, the server did answer with an
    // error of its own.
    a.outcome = TokenOutcome::kRefused;
  }
  return a;
}

// Checks in the same order as ReadTokenAnswer, but each failure is an Error, since no refusal here
// calls for another try.
Expected<DeviceCode> ReadDeviceCodeAnswer(int status, const std::string& content_type,
                                          const std::string& body) {
  auto j = ObjectOf(body);
  if (!j) return Error(NotJson(status, content_type));
  const std::string error = WordsOf(*j, "error");
  if (status < 200 || status >= 300 || !error.empty()) {
    const std::string words = WordsOf(*j, "error_description");
    if (error.empty()) return Error(NotJson(status, content_type));
    return Error("el servidor de inicio de sesión rechazó la solicitud: " +
                 (words.empty() ? error : error + ": " + words));
  }
  DeviceCode code;
  code.device_code = TextOf(*j, "device_code");
  code.user_code = TextOf(*j, "user_code");
  code.verification_uri = TextOf(*j, "verification_uri");
  // Google names this key "verification_url".
  if (code.verification_uri.empty()) code.verification_uri = TextOf(*j, "verification_url");
  code.verification_uri_complete = TextOf(*j, "verification_uri_complete");
  code.expires_in = std::chrono::seconds(SecondsOf(*j, "expires_in"));
  // A missing or zero interval leaves the default of DeviceCode in place; storing 0 would make the
  // caller poll without pause.
  if (const std::int64_t interval = SecondsOf(*j, "interval"); interval > 0)
    code.interval = std::chrono::seconds(interval);
  // These three are what the user and the polling cannot do without. The complete address may stay
  // empty and the lifetime may be 0.
  if (code.device_code.empty() || code.user_code.empty() || code.verification_uri.empty())
    return Error("el servidor de inicio de sesión no dio el código para el usuario");
  return code;
}

Expected<DeviceCode> RequestDeviceCode(const Provider& provider) {
  // An empty endpoint means that the provider has no device flow, so no request is sent.
  if (provider.device_authorization_endpoint.empty())
    return Error("este proveedor no inicia sesión con un código de dispositivo");
  auto answer = PostForm({provider.device_authorization_endpoint,
                          Encode({{"client_id", provider.client_id}, {"scope", provider.scope}}),
                          provider.ca_file});
  if (!answer) return answer.error();
  return ReadDeviceCodeAnswer(answer->status, answer->content_type, answer->body);
}

// Sends one request and does not wait: the caller sleeps between polls and goes on while the
// outcome is kPending or kSlowDown.
TokenAnswer PollDeviceToken(const Provider& provider, const std::string& device_code,
                            std::chrono::seconds interval) {
  return PostToken(provider,
                   Encode({{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                           {"client_id", provider.client_id},
                           {"device_code", device_code}}),
                   interval);
}

// The verifier must be the one whose challenge went into AuthorizeUrl, and redirect_uri the same
// text as there; the server compares both.
TokenAnswer ExchangeCode(const Provider& provider, const std::string& code,
                         const std::string& code_verifier, const std::string& redirect_uri) {
  std::string form = Encode({{"grant_type", "authorization_code"},
                             {"client_id", provider.client_id},
                             {"code", code},
                             {"code_verifier", code_verifier},
                             {"redirect_uri", redirect_uri}});
  // A client without a secret leaves the field out instead of sending it empty.
  if (!provider.client_secret.empty())
    form += "&" + Encode({{"client_secret", provider.client_secret}});
  return PostToken(provider, form);
}

// The answer may carry a new refresh token, which then has to be stored in place of the one given
// here.
TokenAnswer Refresh(const Provider& provider, const std::string& refresh_token) {
  std::string form = Encode({{"grant_type", "refresh_token"},
                             {"client_id", provider.client_id},
                             {"refresh_token", refresh_token}});
  // Microsoft wants the scope again; Google keeps the one granted.
  if (provider.kind == ProviderKind::kMicrosoft) form += "&" + Encode({{"scope", provider.scope}});
  if (!provider.client_secret.empty())
    form += "&" + Encode({{"client_secret", provider.client_secret}});
  return PostToken(provider, form);
}

Expected<Pkce> NewPkce() {
  std::array<std::uint8_t, 32> bytes{};
  // The array starts as zeros, so going on after a failure would yield the same, guessable
  // verifier each time.
  if (auto err = platform::RandomBytes(bytes)) return *err;
  Pkce pkce;
  pkce.verifier =
      Base64Url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The hash covers the verifier's 43 characters, not the 32 random bytes, because the server
  // repeats it over the text it gets as code_verifier.
  const Sha256Digest digest = Sha256(pkce.verifier);
  pkce.challenge =
      Base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return pkce;
}

std::string AuthorizeUrl(const Provider& provider, const std::string& redirect_uri,
                         const std::string& state, const std::string& code_challenge) {
  std::string url = provider.authorization_endpoint;
  // An endpoint that already has a query is extended with '&'; a second '?' would spoil its last
  // value.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += Encode({{"response_type", "code"},
                 {"client_id", provider.client_id},
                 {"redirect_uri", redirect_uri},
                 {"scope", provider.scope},
                 {"state", state},
                 {"code_challenge", code_challenge},
                 {"code_challenge_method", "S256"}});
  // Google gives a refresh token only for offline access, and on a repeated sign-in only when
  // consent is asked for again.
  if (provider.kind == ProviderKind::kGoogle)
    url += "&" + Encode({{"access_type", "offline"}, {"prompt", "consent"}});
  return url;
}

}  // namespace tarq::oauth
