// The mail section's sign-in on the element tree: what "Guardar" does with a new sign-in, with
// "Usar contraseña" (and with the token the service rotated in) and when config.json cannot be
// written; the service's word that the account must sign in again; the buttons' answers before
// any provider is asked. The talk with the provider itself is the end-to-end test's
// (tests/e2e/test_signin_e2e.py).
#include <cstdlib>

#include "mail_sign_in.h"
#include "service_control.h"
#include "tarq/oauth/rotated_token.h"
#include "tarq/oauth/sign_in_state.h"
#include "tarq/platform/protected_secret.h"
#include "window_fixture.h"

#include <gmock/gmock.h>

namespace tarq::config::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MailSignInTest : public WindowTest {
 protected:
  // config.json with an account signed in with Microsoft earlier, its token in `old_`.
  void StoreSignedIn() {
    auto stored = platform::ProtectSecret("rt-old", install_, oauth::kRefreshTokenSecret);
    ASSERT_TRUE(stored) << stored.error().text();
    old_ = *stored;
    std::string text = StoredConfig();
    text.replace(text.find(R"("port":587})"), 11,
                 R"("port":587,"oauth":{"provider":"microsoft","client_id":"c1",)"
                 R"("tenant":"organizations","token":")" +
                     old_ + R"("}})");
    WriteConfig(text);
  }
  // The texts of the sign-in's part of the mail section.
  std::vector<std::string> Section() const {
    std::vector<std::string> out;
    for (const auto& c : body_->sesionCorreo->children())
      if (c->tag() == "p") out.push_back(c->TextContent());
    return out;
  }
  Element& SectionButton(const std::string& caption) {
    for (const auto& c : body_->sesionCorreo->children())
      if (c->tag() == "button" && c->TextContent() == caption) return *c;
    ADD_FAILURE() << "no button " << caption;
    return *body_->btnSubmit;
  }
  Tarq Saved() {
    auto t = DecodeTarq(ReadFile(install_ / "config.json"));
    EXPECT_TRUE(t) << t.error().text();
    return t ? *t : Tarq{};
  }
  std::vector<std::string> SecretFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(install_))
      if (e.path().extension() == ".secret") out.push_back(e.path().filename().string());
    return out;
  }
  // A sign-in just ended in the window, not saved yet.
  void SignedInWithGoogle(Body& b) {
    oauth::OAuthAccount fresh;
    fresh.provider = oauth::ProviderKind::kGoogle;
    fresh.client_id = "g1";
    fresh.token = "rt-new";
    fresh.client_secret = "g-secret";
    b.signIn->fresh = fresh;
    ShowMailSignIn(b, b.signIn->stored);
  }

  // The service's store of a token the provider rotated in place of `token` of config.json.
  void StoreRotated(const std::string& token) {
    auto stored = platform::ProtectSecret("rt-rotated", install_, oauth::kRotatedTokenSecret);
    ASSERT_TRUE(stored) << stored.error().text();
    ASSERT_FALSE(oauth::WriteRotatedToken(install_, {oauth::TokenDigest(token), *stored}));
  }
  bool HasRotated() const { return fs::exists(install_ / oauth::kRotatedTokenFile); }

  std::string old_;
};

TEST_F(MailSignInTest, SaveKeepsANewSignInProtectedAndForgetsTheOneItReplaces) {
  StoreSignedIn();
  StoreRotated(old_);
  Body& b = Open();
  EXPECT_THAT(Section(), ElementsAre("Microsoft: caja@example.com \u2014 sesión iniciada."));
  SignedInWithGoogle(b);
  EXPECT_THAT(Section(), ElementsAre("Google: caja@example.com \u2014 sesión iniciada. Pulse "
                                     "Guardar para conservarla."));

  Fire(*b.btnSubmit, "onclick");
  EXPECT_THAT(Estado().back(), HasSubstr("Guardado"));
  Tarq t = Saved();
  ASSERT_TRUE(t.Smtp.OAuth);
  EXPECT_EQ(t.Smtp.OAuth->provider, oauth::ProviderKind::kGoogle);
  EXPECT_EQ(t.Smtp.OAuth->client_id, "g1");
  EXPECT_EQ(platform::UnprotectSecret(t.Smtp.OAuth->token, install_).value(), "rt-new");
  EXPECT_EQ(platform::UnprotectSecret(t.Smtp.OAuth->client_secret, install_).value(), "g-secret");
  EXPECT_EQ(t.Smtp.Pass, protected_password_);  // the password stays as it was
  const std::string text = ReadFile(install_ / "config.json");
  EXPECT_THAT(text, ::testing::Not(HasSubstr("rt-new")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("g-secret")));
  EXPECT_FALSE(platform::UnprotectSecret(old_, install_));  // the replaced one is gone
  EXPECT_FALSE(HasRotated());                               // and what the service rotated in
  EXPECT_EQ(SecretFiles().size(), 2u);
  EXPECT_THAT(Section(), ElementsAre("Google: caja@example.com \u2014 sesión iniciada."));

  // Saved again unchanged: the same secrets, and the service's store, still there.
  StoreRotated(t.Smtp.OAuth->token);
  Fire(*b.btnSubmit, "onclick");
  EXPECT_EQ(Saved().Smtp.OAuth->token, t.Smtp.OAuth->token);
  EXPECT_EQ(platform::UnprotectSecret(t.Smtp.OAuth->token, install_).value(), "rt-new");
  EXPECT_TRUE(HasRotated());
}

TEST_F(MailSignInTest, UsarContrasenaDropsTheSignInWhenSaved) {
  StoreSignedIn();
  StoreRotated(old_);
  Body& b = Open();
  Fire(SectionButton("Usar contraseña"), "onclick");
  EXPECT_THAT(Section(), ElementsAre("Al pulsar Guardar, la cuenta usará de nuevo la contraseña."));
  Fire(*b.btnSubmit, "onclick");
  EXPECT_FALSE(Saved().Smtp.OAuth);
  EXPECT_THAT(ReadFile(install_ / "config.json"), ::testing::Not(HasSubstr("oauth")));
  EXPECT_THAT(SecretFiles(), ElementsAre());  // the rotated token's too
  EXPECT_FALSE(HasRotated());
  EXPECT_THAT(Section(), ElementsAre());
}

TEST_F(MailSignInTest, ASaveThatCannotWriteLeavesNoNewSecretBehind) {
  StoreSignedIn();
  Body& b = Open();
  SignedInWithGoogle(b);
  const auto before = SecretFiles();
  fs::remove(install_ / "config.json");
  fs::create_directory(install_ / "config.json");
  Fire(*b.btnSubmit, "onclick");
  EXPECT_THAT(Estado().back(), HasSubstr("No se guardó config.json"));
  EXPECT_EQ(SecretFiles(), before);  // the old one, which the old file names
  EXPECT_TRUE(b.signIn->fresh);      // still in the window, for the next "Guardar"
}

TEST_F(MailSignInTest, TheServicesWordThatTheAccountMustSignInAgain) {
  StoreSignedIn();
  const std::string says =
      "La cuenta de correo necesita iniciar sesión de nuevo: AADSTS50173: The provided grant "
      "has expired.";
  struct Case {
    std::string token;  // whose digest the record names
    bool shown;
  };
  const Case cases[] = {{old_, true}, {"file:another.secret", false}};
  for (const Case& c : cases) {
    ASSERT_FALSE(oauth::WriteSignInState(
        install_, {"microsoft", "AADSTS50173: The provided grant has expired",
                   "2026-12-18 10:00:00", oauth::TokenDigest(c.token)}));
    Body& b = Open();
    if (c.shown) {
      EXPECT_THAT(Estado(), ElementsAre(::testing::_, "p:" + says));
      EXPECT_THAT(Section(), ElementsAre("Microsoft: caja@example.com", says));
      // A new sign-in clears it, in the section and the status box.
      SignedInWithGoogle(b);
      RefreshEstado(b);
      EXPECT_EQ(Estado().size(), 1u);
      EXPECT_THAT(Section(), ElementsAre(HasSubstr("Google")));
    } else {  // about a sign-in that config.json no longer holds
      EXPECT_EQ(Estado().size(), 1u);
      EXPECT_THAT(Section(), ElementsAre(HasSubstr("sesión iniciada")));
    }
  }
}

TEST_F(MailSignInTest, TheButtonsSayWhatIsMissingBeforeAskingAnyone) {
  ::unsetenv("TARQ_OAUTH_MICROSOFT_CLIENT_ID");
  ::setenv("TARQ_OAUTH_GOOGLE_CLIENT_ID", "g1", 1);
  Body& b = Open();
  Fire(*b.btnMicrosoft, "onclick");
  EXPECT_THAT(Section(), ElementsAre(HasSubstr("llene el ajuste TARQ_OAUTH_MICROSOFT_CLIENT_ID")));
  Fire(*b.btnGoogle, "onclick", {Typed(*b.tbUserMail, "")});
  EXPECT_THAT(Section(), ElementsAre(HasSubstr("Escriba primero en «Correo:»")));
  // No window to open a browser or take a redirect in (a test's tree): said, not crashed.
  Fire(*b.btnGoogle, "onclick", {Typed(*b.tbUserMail, "caja@example.com")});
  EXPECT_THAT(Section(), ElementsAre("Esta ventana no puede iniciar sesión."));
  // The browser would be sent to Google's address: an https one only.
  ::setenv("TARQ_OAUTH_GOOGLE_AUTH_URI", "file:///etc/passwd", 1);
  Fire(*b.btnGoogle, "onclick");
  EXPECT_THAT(Section(),
              ElementsAre(HasSubstr("TARQ_OAUTH_GOOGLE_AUTH_URI no es una dirección https")));
  ::unsetenv("TARQ_OAUTH_GOOGLE_AUTH_URI");
  ::unsetenv("TARQ_OAUTH_GOOGLE_CLIENT_ID");
}

TEST_F(MailSignInTest, TheCodeShownLargeWithItsAddressAsALinkOnlyWhenHttps) {
  Body& b = Open();
  struct Case {
    std::string uri;
    bool link;
  };
  const Case cases[] = {{"https://microsoft.com/devicelogin", true},
                        {"javascript:alert(1)", false},
                        {"http://example.com/device", false}};
  for (const Case& c : cases) {
    b.signIn->step = MailSignIn::Step::kCode;
    b.signIn->code.verification_uri = c.uri;
    b.signIn->code.user_code = "ABCD-1234";
    ShowMailSignIn(b, b.signIn->stored);
    const std::string html = RenderHtml(*b.sesionCorreo);
    EXPECT_EQ(html.find("<a ") != std::string::npos, c.link) << html;
    EXPECT_NE(html.find("value=\"ABCD-1234\""), std::string::npos) << html;
    EXPECT_NE(html.find("data-tq-copiar"), std::string::npos) << html;
  }
  b.signIn->step = MailSignIn::Step::kNone;
}

}  // namespace
}  // namespace tarq::config::testing
