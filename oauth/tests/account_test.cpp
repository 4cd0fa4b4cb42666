// The "oauth" object of "config.json"'s "smtp", as both programs read and write it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tarq/oauth/account.h"

namespace tarq::oauth {
namespace {

TEST(OAuthAccount, ReadsWhatItWritesAndLeavesOutEmptyKeys) {
  // The tenant is empty, so its key must be absent from the text below and still read back as "".
  const OAuthAccount google{ProviderKind::kGoogle, "id.apps", "", "file:smtp-oauth-token-1.secret",
                            "dpapi:AAAA"};
  JsonWriter w;
  WriteOAuthAccount(w, google);
  const std::string text = w.Take();
  // The whole text is compared, so the order of the keys and the absence of spaces are fixed too.
  EXPECT_EQ(
      text,
      R"({"provider":"google","client_id":"id.apps","token":"file:smtp-oauth-token-1.secret",)"
      R"("client_secret":"dpapi:AAAA"})");
  auto back = ReadOAuthAccount(Json::parse(text));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->provider, ProviderKind::kGoogle);
  EXPECT_EQ(back->client_secret, "dpapi:AAAA");
  EXPECT_EQ(back->tenant, "");
}

TEST(OAuthAccount, KeysMatchInAnyCaseAndOthersAreIgnored) {
  // Two keys are in another case, and "x" is a key the reader does not know; it must not make the
  // account fail.
  auto a = ReadOAuthAccount(Json::parse(
      R"({"Provider":"microsoft","CLIENT_ID":"c","Tenant":"contoso.com","token":"t","x":1})"));
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->provider, ProviderKind::kMicrosoft);
  EXPECT_EQ(a->client_id, "c");
  EXPECT_EQ(a->tenant, "contoso.com");
}

TEST(OAuthAccount, RefusesWhatCannotSignIn) {
  // Each entry breaks one thing, and "says" is the part of the message that points to it: the
  // wrong provider's name, the missing key or the wrong type.
  const struct {
    const char* json;
    const char* says;
  } cases[] = {
      {R"("microsoft")", "debe ser un objeto"},
      {R"({"provider":"yahoo","client_id":"c","token":"t"})", "\"yahoo\""},
      {R"({"client_id":"c","token":"t"})", "\"provider\""},
      {R"({"provider":"google","token":"t"})", "client_id"},
      {R"({"provider":"google","client_id":"c"})", "token"},
      {R"({"provider":"google","client_id":"c","token":7})", "\"token\" debe ser un texto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each text is valid JSON, so it is ReadOAuthAccount that refuses it and not the parser.
    auto a = ReadOAuthAccount(Json::parse(c.json));
    ASSERT_FALSE(a);
    // Only a fragment is looked for, so the rest of the wording may change.
    EXPECT_NE(a.error().text().find(c.says), std::string::npos) << a.error().text();
  }
}

}  // namespace
}  // namespace tarq::oauth
