// The sign-in's own pieces: PKCE's S256 challenge against RFC 7636's vector, the `state`, and
// the loopback redirect read in every way it can come back.
#include <gtest/gtest.h>

#include <set>

#include "sign_in/pkce.h"
#include "sign_in/redirect.h"

namespace tarq::config::sign_in {
namespace {

TEST(Pkce, ChallengeOfTheRfc7636Vector) {
  // RFC 7636 appendix B.
  EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAndStatesAreFreshAndUrlSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    for (const std::string& v : {MakeCodeVerifier(), MakeState()}) {
      // 43 characters: within the 43 to 128 the RFC allows, of its unreserved alphabet.
      EXPECT_EQ(v.size(), 43u);
      EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789-_"),
                std::string::npos)
          << v;
      EXPECT_TRUE(seen.insert(v).second) << "repeated " << v;
    }
  }
}

TEST(Pkce, StateMatchesOnlyItself) {
  EXPECT_TRUE(SameState("abc", "abc"));
  EXPECT_FALSE(SameState("abc", "abd"));
  EXPECT_FALSE(SameState("abc", "ab"));
  EXPECT_FALSE(SameState("", ""));  // no sign-in under way accepts nothing
}

TEST(Redirect, QueryIsFormDecoded) {
  auto q = QueryOf("/?code=4%2F0Ab+x&state=s&code=second&flag&bad=%zz#frag");
  EXPECT_EQ(q["code"], "4/0Ab x");  // the first of a repeated name counts
  EXPECT_EQ(q["state"], "s");
  EXPECT_EQ(q["flag"], "");
  EXPECT_EQ(q["bad"], "%zz");
  EXPECT_TRUE(QueryOf("/").empty());
}

TEST(Redirect, EachWayBack) {
  using Kind = RedirectOutcome::Kind;
  const std::string state = "st4te";
  struct Case {
    std::string target;
    Kind kind;
    std::string code;
    std::string failure_has;
  };
  const Case cases[] = {
      {"/?code=abc&state=st4te&scope=x", Kind::kCode, "abc", ""},
      {"/?code=abc&state=other", Kind::kForeign, "", ""},
      {"/?code=abc", Kind::kForeign, "", ""},
      {"/?error=access_denied&state=other", Kind::kForeign, "", ""},
      {"/?error=access_denied&state=st4te", Kind::kRefused, "",
       "Se negó el permiso en la página de Google"},
      {"/?error=invalid_scope&error_description=Bad+scope&state=st4te", Kind::kRefused, "",
       "Google no autorizó el inicio de sesión (invalid_scope: Bad scope)"},
      {"/?state=st4te", Kind::kRefused, "", "no trae el código de autorización"},
      {"/?state=st4te&code=", Kind::kRefused, "", "no trae el código de autorización"},
  };
  for (const Case& c : cases) {
    RedirectOutcome out = ReadRedirect(c.target, state, "Google");
    EXPECT_EQ(out.kind, c.kind) << c.target;
    EXPECT_EQ(out.code, c.code) << c.target;
    EXPECT_NE(out.failure.find(c.failure_has), std::string::npos)
        << c.target << ": " << out.failure;
  }
}

TEST(Redirect, ThePageShowsTheOutcomeAsText) {
  RedirectOutcome refused{RedirectOutcome::Kind::kRefused, "", "<b>no</b>"};
  const std::string page = RedirectPage(refused);
  EXPECT_NE(page.find("&lt;b&gt;no&lt;/b&gt;"), std::string::npos) << page;
  EXPECT_NE(RedirectPage({RedirectOutcome::Kind::kForeign, "", ""}).find("no corresponde"),
            std::string::npos);
}

}  // namespace
}  // namespace tarq::config::sign_in
