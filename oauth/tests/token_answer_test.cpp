// The token endpoints' answers as the client reads them.
#include <gtest/gtest.h>

#include "tarq/oauth/token_endpoint.h"

namespace tarq::oauth {
namespace {

TEST(TokenAnswer, Granted) {
  auto a = ReadTokenAnswer(200, "application/json",
                           R"({"token_type":"Bearer","access_token":"at","expires_in":3599,)"
                           R"("refresh_token":"rt","scope":"s"})");
  EXPECT_EQ(a.outcome, TokenOutcome::kGranted);
  EXPECT_EQ(a.tokens.access_token, "at");
  EXPECT_EQ(a.tokens.expires_in.count(), 3599);
  EXPECT_EQ(a.tokens.refresh_token, "rt");
}

}  // namespace
}  // namespace tarq::oauth
