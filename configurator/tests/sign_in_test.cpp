// The sign-in's own pieces: PKCE's S256 challenge against RFC 7636's vector, the `state`, and
// the loopback redirect read in every way it can come back.
#include <gtest/gtest.h>

#include <set>

#include "sign_in/poll_step.h"
#include "sign_in/redirect.h"
#include "sign_in/state.h"
#include "tarq/oauth/token_endpoint.h"
#include "tarq/sha256.h"

namespace tarq::config::sign_in {
namespace {

using namespace std::chrono_literals;

std::string S256(const std::string& verifier) {
  const Sha256Digest d = Sha256(verifier);
  return Base64Url(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

bool UrlSafe(const std::string& v) {
  return v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(Pkce, ChallengeIsS256OfTheVerifier) {
  // RFC 7636 appendix B.
  EXPECT_EQ(S256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // What the sign-in sends: 43 characters, within the 43 to 128 the RFC allows, of its
  // unreserved alphabet, fresh each time.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto pkce = oauth::NewPkce();
    ASSERT_TRUE(pkce) << pkce.error().text();
    EXPECT_EQ(pkce->verifier.size(), 43u);
    EXPECT_TRUE(UrlSafe(pkce->verifier)) << pkce->verifier;
    EXPECT_EQ(pkce->challenge, S256(pkce->verifier));
    EXPECT_TRUE(seen.insert(pkce->verifier).second);
  }
}

TEST(State, FreshAndUrlSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto state = MakeState();
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(state->size(), 43u);
    EXPECT_TRUE(UrlSafe(*state)) << *state;
    EXPECT_TRUE(seen.insert(*state).second);
  }
}

TEST(State, MatchesOnlyItself) {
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

TEST(PollStep, EachAnswerOfTheTokenEndpoint) {
  using oauth::TokenOutcome;
  using Next = PollStep::Next;
  struct Case {
    TokenOutcome outcome;
    std::chrono::seconds answer_interval;
    std::string refresh_token, error, text;
    Next next;
    std::chrono::seconds interval;
    std::string says;
  };
  const Case cases[] = {
      {TokenOutcome::kPending, 0s, "", "authorization_pending", "", Next::kWait, 5s, ""},
      {TokenOutcome::kSlowDown, 10s, "", "slow_down", "", Next::kWait, 10s, ""},
      // A slow_down whose interval the reader did not raise still adds 5 s.
      {TokenOutcome::kSlowDown, 0s, "", "slow_down", "", Next::kWait, 10s, ""},
      {TokenOutcome::kGranted, 0s, "rt", "", "", Next::kSignedIn, 5s, ""},
      {TokenOutcome::kGranted, 0s, "", "", "", Next::kStop, 5s,
       "no entregó un token de renovación"},
      {TokenOutcome::kExpired, 0s, "", "expired_token", "", Next::kStop, 5s, "El código venció"},
      {TokenOutcome::kDenied, 0s, "", "access_denied", "", Next::kStop, 5s,
       "Se negó el permiso en la página de Microsoft"},
      {TokenOutcome::kRefused, 0s, "", "invalid_client", "AADSTS7000218: no client", Next::kStop,
       5s, "Microsoft no aceptó el inicio de sesión (invalid_client: AADSTS7000218: no client)"},
      {TokenOutcome::kInvalidGrant, 0s, "", "invalid_grant", "", Next::kStop, 5s,
       "(invalid_grant)"},
      // The network failing for a moment: keep polling, and say so.
      {TokenOutcome::kFailed, 0s, "", "", "timed out", Next::kWait, 5s,
       "Sin respuesta de Microsoft (timed out)"},
  };
  for (const Case& c : cases) {
    oauth::TokenAnswer answer;
    answer.outcome = c.outcome;
    answer.interval = c.answer_interval;
    answer.tokens.refresh_token = c.refresh_token;
    answer.error = c.error;
    answer.text = c.text;
    PollStep step = NextPollStep(answer, 5s, "Microsoft");
    EXPECT_EQ(step.next, c.next) << c.error;
    EXPECT_EQ(step.interval, c.interval) << c.error;
    if (c.says.empty())
      EXPECT_EQ(step.message, "") << c.error;
    else
      EXPECT_NE(step.message.find(c.says), std::string::npos) << c.error << ": " << step.message;
  }
}

}  // namespace
}  // namespace tarq::config::sign_in
