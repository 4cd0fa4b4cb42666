// The OAuth mechanisms' initial responses and what they refuse to send.
#include <gtest/gtest.h>

#include "tarq/mail/oauth.h"

namespace tarq::mail::smtp {
namespace {

const ServerInfo kTls{"smtp.example.com", true, {"XOAUTH2", "OAUTHBEARER"}};

TEST(OAuthBearer, EscapesCommaAndEqualsInTheAuthorizationIdentity) {
  auto auth = OAuthBearerAuth("a,b=c@example.com", "tok", "smtp.example.com", 587);
  auto begin = auth->Start(kTls);
  ASSERT_TRUE(begin) << begin.error().text();
  EXPECT_EQ(begin->mechanism, "OAUTHBEARER");
  EXPECT_EQ(begin->initial_response,
            "n,a=a=2Cb=3Dc@example.com,\x01host=smtp.example.com\x01port=587\x01"
            "auth=Bearer tok\x01\x01");
}

TEST(OAuthMechanisms, RefuseWhatWouldBreakTheResponseOrLeaveTheToken) {
  struct Case {
    const char* name;
    std::string user, token;
    bool tls;
    const char* error;
  };
  const Case cases[] = {
      {"no TLS", "a@example.com", "ya29.Zq", false, "unencrypted connection"},
      {"no token", "a@example.com", "", true, "no access token"},
      {"no address", "", "ya29.Zq", true, "needs the account's address"},
      {"separator in the token", "a@example.com", "ya29\x01Zq", true, "control character"},
      {"line break in the address", "a@example.com\r\nX", "ya29.Zq", true, "control character"},
  };
  for (const Case& c : cases) {
    ServerInfo server = kTls;
    server.tls = c.tls;
    std::unique_ptr<Auth> both[] = {XOAuth2Auth(c.user, c.token),
                                    OAuthBearerAuth(c.user, c.token, "h", 25)};
    for (const auto& auth : both) {
      auto begin = auth->Start(server);
      ASSERT_FALSE(begin) << c.name;
      const std::string& text = begin.error().text();
      EXPECT_NE(text.find(c.error), std::string::npos) << c.name << ": " << text;
      if (!c.token.empty()) {
        EXPECT_EQ(text.find(c.token), std::string::npos) << c.name;
      }
    }
  }
}

TEST(OAuthMechanisms, KeepTheServersReasonOnOneLine) {
  auto auth = XOAuth2Auth("a@example.com", "tok");
  ASSERT_TRUE(auth->Start(kTls));
  auto answer = auth->Next("{\"status\":\"401\",\r\n\"schemes\":\"bearer\"}", true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "");
  EXPECT_EQ(auth->Refusal(), "{\"status\":\"401\",  \"schemes\":\"bearer\"}");
  EXPECT_FALSE(auth->Next("again", true));  // a second challenge is no protocol step of either
}

}  // namespace
}  // namespace tarq::mail::smtp
