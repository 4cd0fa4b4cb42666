// The token endpoints' answers as the client reads them: every outcome a sign-in or a refresh
// must tell apart, and the answers that are not what they should be.
#include <gtest/gtest.h>

#include "tarq/oauth/token_endpoint.h"

namespace tarq::oauth {
namespace {

using std::chrono::seconds;

// The full answer of a provider that replaces the refresh token at each use. Its content type has
// a charset parameter, which plays no part in a grant.
TEST(TokenAnswer, GrantedWithARotatedRefreshToken) {
  auto a = ReadTokenAnswer(200, "application/json; charset=utf-8",
                           R"({"token_type":"Bearer","access_token":"at","expires_in":3599,)"
                           R"("refresh_token":"rt","scope":"s"})");
  EXPECT_EQ(a.outcome, TokenOutcome::kGranted);
  EXPECT_EQ(a.tokens.access_token, "at");
  EXPECT_EQ(a.tokens.expires_in, seconds(3599));
  EXPECT_EQ(a.tokens.refresh_token, "rt");
}

// Covers three variations at once: the lower-case "bearer", a lifetime sent as a string and no
// refresh token, which must read as empty and not as a failure.
TEST(TokenAnswer, GrantedKeepingTheRefreshTokenAndAQuotedLifetime) {
  auto a = ReadTokenAnswer(200, "application/json",
                           R"({"token_type":"bearer","access_token":"at","expires_in":"3600"})");
  EXPECT_EQ(a.outcome, TokenOutcome::kGranted);
  EXPECT_EQ(a.tokens.expires_in, seconds(3600));
  EXPECT_EQ(a.tokens.refresh_token, "");
}

// One refusal and what must be read from it. Here text is the provider's description or, when it
// sends none, the code again.
struct ErrorCase {
  int status;
  const char* body;
  TokenOutcome outcome;
  const char* error;
  const char* text;
};

TEST(TokenAnswer, ErrorsOfTheProvider) {
  const ErrorCase cases[] = {
      {400, R"({"error":"authorization_pending","error_description":"AADSTS70016"})",
       TokenOutcome::kPending, "authorization_pending", "AADSTS70016"},
      {400, R"({"error":"expired_token","error_description":"gone"})", TokenOutcome::kExpired,
       "expired_token", "gone"},
      {400, R"({"error":"access_denied"})", TokenOutcome::kDenied, "access_denied",
       "access_denied"},
      {400, R"({"error":"invalid_grant","error_description":"AADSTS50173: revoked"})",
       TokenOutcome::kInvalidGrant, "invalid_grant", "AADSTS50173: revoked"},
      {401, R"({"error":"invalid_client","error_description":"unknown client"})",
       TokenOutcome::kRefused, "invalid_client", "unknown client"},
      // An error in a 200 answer is still an error.
      {200, R"({"error":"invalid_grant"})", TokenOutcome::kInvalidGrant, "invalid_grant",
       "invalid_grant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // No interval is passed, as none of these codes uses it.
    auto a = ReadTokenAnswer(c.status, "application/json", c.body);
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(a.text, c.text);
    // No token may come out of an answer that names an error, whatever its status.
    EXPECT_EQ(a.tokens.access_token, "");
  }
}

TEST(TokenAnswer, SlowDownAddsFiveSecondsUnlessTheProviderNamesTheInterval) {
  // The last argument is the interval in use: 5 and the added 5 make 10.
  auto a = ReadTokenAnswer(400, "application/json", R"({"error":"slow_down"})", seconds(5));
  EXPECT_EQ(a.outcome, TokenOutcome::kSlowDown);
  EXPECT_EQ(a.interval, seconds(10));
  // The provider's 17 replaces the interval; it is not added to the 5.
  auto b = ReadTokenAnswer(400, "application/json", R"({"error":"slow_down","interval":17})",
                           seconds(5));
  EXPECT_EQ(b.interval, seconds(17));
}

// Times a provider names are read within a day: a huge or negative one can neither overflow a
// wait nor make the window poll without pause.
TEST(TokenAnswer, TimesAreBoundedToADay) {
  // Each value is pasted into the JSON as it stands, so the last one, with its quotes, arrives as
  // a string and the others as numbers. Together they reach the unsigned, signed, floating-point
  // and string branches of the reader.
  const struct {
    const char* value;
    seconds read;
  } cases[] = {
      {"3599", seconds(3599)},
      {"86401", seconds(86400)},
      {"9223372036854775807", seconds(86400)},
      {"18446744073709551615", seconds(86400)},
      {"1e300", seconds(86400)},
      {"-5", seconds(0)},
      {"-1e300", seconds(0)},
      {"2.9", seconds(2)},
      {"\"99999\"", seconds(86400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // There is no token_type here, which a grant allows.
    auto granted =
        ReadTokenAnswer(200, "application/json",
                        std::string(R"({"access_token":"at","expires_in":)") + c.value + "}");
    EXPECT_EQ(granted.tokens.expires_in, c.read);
    auto slow = ReadTokenAnswer(400, "application/json",
                                std::string(R"({"error":"slow_down","interval":)") + c.value + "}",
                                seconds(5));
    // A time that reads as 0 counts as not given, so the poll slows from 5 to 10 seconds instead
    // of losing its pause.
    EXPECT_EQ(slow.interval, c.read.count() > 0 ? c.read : seconds(10));
    auto code = ReadDeviceCodeAnswer(
        200, "application/json",
        std::string(R"({"device_code":"d","user_code":"u","verification_uri":"https://x",)") +
            R"("expires_in":)" + c.value + R"(,"interval":)" + c.value + "}");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->expires_in, c.read);
    // For a new device code there is no earlier interval to add to, so 0 leaves the default of 5
    // seconds. The lifetime above has no such default and stays 0.
    EXPECT_EQ(code->interval, c.read.count() > 0 ? c.read : seconds(5));
  }
}

// The provider's words go into the log and a waiting mail's last failure: one line, bounded,
// never cut inside a character.
TEST(TokenAnswer, TheProvidersWordsAreOneBoundedLine) {
  // JSON escapes: a line break that would forge a log entry, then more than the limit.
  const std::string long_words =
      R"(AADSTS50173:\r\n[TARQapi]2026/01/01 forged line )" + std::string(500, 'x');
  // In the raw strings \r and \n are still a backslash and a letter; the JSON parser turns them
  // into real line breaks, which is how they would come from a server.
  auto a =
      ReadTokenAnswer(400, "application/json",
                      R"({"error":"invalid_grant\n","error_description":")" + long_words + R"("})");
  EXPECT_EQ(a.outcome, TokenOutcome::kRefused);  // "invalid_grant\n" is not invalid_grant
  // The line break became a space, and the space is not trimmed. That is why the code no longer
  // equals "invalid_grant".
  EXPECT_EQ(a.error, "invalid_grant ");
  EXPECT_EQ(a.text.find_first_of("\r\n"), std::string::npos);
  // 400 bytes of the provider's text and the three dots that mark the cut.
  EXPECT_EQ(a.text.size(), 403u);
  // The two spaces are the carriage return and the line feed, replaced one for one.
  EXPECT_TRUE(a.text.starts_with("AADSTS50173:  [TARQapi]")) << a.text;
  EXPECT_TRUE(a.text.ends_with("x..."));

  // A two-byte character that would straddle the limit is left out whole.
  const std::string at_edge = std::string(399, 'y') + "\xc3\xb1";
  // 399 letters and a two-byte character make 401 bytes, one over the limit. A cut at 400 would
  // keep half of the character and leave invalid UTF-8.
  auto b = ReadTokenAnswer(400, "application/json",
                           R"({"error":"invalid_grant","error_description":")" + at_edge + R"("})");
  // The text therefore ends at 399 bytes before the dots, 402 in all.
  EXPECT_EQ(b.text, std::string(399, 'y') + "...");
}

TEST(TokenAnswer, WhatIsNotATokenAnswerFailsInPlainWords) {
  // "says" is what the message must contain. For answers with no usable JSON or no error code that
  // is the HTTP status; for a 200 that is a proper object it is what was wrong with the token.
  const struct {
    int status;
    const char* type;
    const char* body;
    const char* says;
  } cases[] = {
      {502, "text/html", "<html><body>Bad gateway at the proxy</body></html>", "HTTP 502"},
      {200, "application/json", R"({"access_token":)", "HTTP 200"},  // cut short
      {200, "application/json", R"(["at"])", "HTTP 200"},
      {500, "application/json", R"({"message":"oops"})", "HTTP 500"},  // no "error"
      {200, "application/json", R"({"token_type":"Bearer"})", "no dio un token"},
      {200, "application/json", R"({"access_token":"at","token_type":"MAC"})", "MAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto a = ReadTokenAnswer(c.status, c.type, c.body);
    // A 2xx status does not save an answer: without a usable token it is kFailed, never kGranted.
    EXPECT_EQ(a.outcome, TokenOutcome::kFailed);
    EXPECT_NE(a.text.find(c.says), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find("<html>"), std::string::npos);  // never the page itself
  }
}

// The answer names no interval, so the client's own default must apply.
TEST(DeviceCodeAnswer, ReadsTheCodeAndDefaultsTheInterval) {
  auto code = ReadDeviceCodeAnswer(
      200, "application/json",
      R"({"device_code":"dc","user_code":"ABCD-EFGH","verification_uri":"https://x/device",)"
      R"("expires_in":900})");
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(code->user_code, "ABCD-EFGH");
  EXPECT_EQ(code->verification_uri, "https://x/device");
  EXPECT_EQ(code->expires_in, seconds(900));
  // The 5 seconds that the device flow prescribes when the server gives no interval.
  EXPECT_EQ(code->interval, seconds(5));
}

TEST(DeviceCodeAnswer, RefusalsAndIncompleteAnswersFail) {
  // A refusal with both a code and a description must show the two together, joined by a colon.
  auto refused = ReadDeviceCodeAnswer(400, "application/json",
                                      R"({"error":"invalid_scope","error_description":"no SMTP"})");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("invalid_scope: no SMTP"), std::string::npos);
  // A 200 without the user's code and the address is of no use to a sign-in, so it fails as well.
  EXPECT_FALSE(ReadDeviceCodeAnswer(200, "application/json", R"({"device_code":"dc"})"));
  // A page instead of JSON, as from a wrong address.
  EXPECT_FALSE(ReadDeviceCodeAnswer(404, "text/html", "<html>not found</html>"));
}

TEST(Pkce, TheChallengeIsTheVerifiersSha256InBase64Url) {
  auto pkce = NewPkce();
  ASSERT_TRUE(pkce);
  // 32 random bytes in Base64 take 44 characters, one of them padding that is removed. The
  // challenge has the same length because a SHA-256 is 32 bytes too.
  EXPECT_EQ(pkce->verifier.size(), 43u);
  EXPECT_EQ(pkce->challenge.size(), 43u);
  // The URL alphabet has '-' and '_' in place of '+' and '/', and no '='.
  EXPECT_EQ(pkce->verifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // A second call must draw new random bytes; a verifier serves one sign-in.
  EXPECT_NE(NewPkce()->verifier, pkce->verifier);
}

TEST(AuthorizeUrl, CarriesTheClientTheRedirectAndTheChallenge) {
  // The space in the client id shows the form encoding, where it becomes '+'. The scope in the
  // expected address comes from the provider's own settings.
  Provider p = ProviderForAccount(ProviderKind::kGoogle, "id 1", "", "");
  // Replaced by a fixed address without a query, so the parameters must start with '?'.
  p.authorization_endpoint = "https://accounts.example/auth";
  const std::string url = AuthorizeUrl(p, "http://127.0.0.1:5000/cb", "st", "ch");
  // The whole address is compared, with the colons and slashes of the redirect escaped and the two
  // parameters added for Google at the end.
  EXPECT_EQ(url,
            "https://accounts.example/auth?response_type=code&client_id=id+1&redirect_uri="
            "http%3A%2F%2F127.0.0.1%3A5000%2Fcb&scope=https%3A%2F%2Fmail.google.com%2F&state=st&"
            "code_challenge=ch&code_challenge_method=S256&access_type=offline&prompt=consent");
}

}  // namespace
}  // namespace tarq::oauth
