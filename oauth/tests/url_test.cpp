// The addresses of the endpoints, split for the HTTPS transports.
#include <gtest/gtest.h>

#include "url.h"

namespace tarq::oauth::detail {
namespace {

TEST(HttpsUrl, Splits) {
  const struct {
    const char* url;
    const char* host;
    const char* port;
    const char* target;
  } cases[] = {
      {"https://login.microsoftonline.com/organizations/oauth2/v2.0/token",
       "login.microsoftonline.com", "443", "/organizations/oauth2/v2.0/token"},
      {"https://localhost:8443/token", "localhost", "8443", "/token"},
      {"HTTPS://[::1]:9000/t?x=1#frag", "::1", "9000", "/t?x=1"},
      {"https://example.com", "example.com", "443", "/"},
      {"https://example.com?a=b", "example.com", "443", "/?a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = SplitHttpsUrl(c.url);
    ASSERT_TRUE(u) << u.error().text();
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->target, c.target);
  }
}

TEST(HttpsUrl, RefusesWhatIsNotAnHttpsServer) {
  for (const char* url :
       {"http://localhost/token", "ftp://x/", "https://", "https://:443/", "https://host:0/",
        "https://host:99999/", "https://host:12a/", "https://user@host/", "https://[::1/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(SplitHttpsUrl(url));
  }
}

}  // namespace
}  // namespace tarq::oauth::detail
