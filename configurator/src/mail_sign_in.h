// The mail section's sign-in: "Iniciar sesión con Microsoft" (the device flow: the verification
// address and the code shown large with "Copiar", the token endpoint polled while the window
// stays responsive) and "Iniciar sesión con Google" (the browser opened at Google's page, the
// redirect taken back on the window's own address); the account signed in, "Usar contraseña"
// to go back to the password, and the service's word that the account must sign in again.
// "Guardar" stores the refresh token protected (SavedAccount).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "body.h"
#include "sign_in/flow.h"
#include "tarq/oauth/account.h"

namespace tarq::config {

struct MailSignIn {
  MailSignIn();
  ~MailSignIn();

  std::optional<oauth::OAuthAccount> stored;  // as config.json holds it (secrets protected)
  // Signed in here and not saved yet: `token` and `client_secret` hold the secrets in the clear.
  std::optional<oauth::OAuthAccount> fresh;
  bool use_password = false;  // "Usar contraseña": "Guardar" drops the stored sign-in

  // The sign-in under way.
  enum class Step { kNone, kAsking, kCode, kBrowser, kExchanging };
  Step step = Step::kNone;
  oauth::Provider provider;
  oauth::DeviceCode code;     // kCode
  std::string authorize_url;  // kBrowser
  std::string state, verifier, redirect_uri;
  std::string note;     // a passing problem while polling
  std::string failure;  // how the last sign-in ended, when it failed
  std::unique_ptr<sign_in::SignInFlow> flow;
  std::vector<std::unique_ptr<sign_in::SignInFlow>> cancelled;  // their threads end by themselves
};

// Builds the section at the end of `parent` (the mail panel's body) and binds its handlers.
void BuildMailSignIn(Body& b, Element& parent);

// Takes the account of config.json (start-up) and shows the section.
void ShowMailSignIn(Body& b, const std::optional<oauth::OAuthAccount>& stored);

void onIniciarSesion(Body& b, oauth::ProviderKind kind);
void onCancelarSesion(Body& b);
void onUsarContrasena(Body& b);

// The service's record that the account must sign in again, in the window's words, when it is
// about the account that config.json holds and no new sign-in replaced it; "" otherwise.
std::string SignInAgainText(const Body& b);
// Adds that text, if any, to the status box below the service's state.
void ShowSignInAgain(Body& b);

// The "oauth" object that "Guardar" writes: a new sign-in's secrets protected beside
// config.json (in `folder`), the stored one as it is, or none. `made` learns the stored texts
// made now, so that a failed save can forget them.
Expected<std::optional<oauth::OAuthAccount>> SavedAccount(const Body& b, const std::string& folder,
                                                          std::vector<std::string>& made);

// For "Probar correo": an access token of the account signed in (new or stored), or none for
// a password account. A refresh token that the provider rotated is kept as a new sign-in, for
// "Guardar". Fails in the window's words.
Expected<std::optional<std::string>> AccessTokenForTest(Body& b, const std::string& folder);

// After config.json was written with `saved`: the window holds it as the stored account, and
// the secrets that config.json no longer names are forgotten.
void AccountSaved(Body& b, const std::optional<oauth::OAuthAccount>& saved,
                  const std::string& folder);

}  // namespace tarq::config
