// The mail section's sign-in (see mail_sign_in.h).
#include "mail_sign_in.h"

#include <filesystem>
#include <iostream>

#include "service_control.h"
#include "sign_in/redirect.h"
#include "sign_in/state.h"
#include "tarq/oauth/rotated_token.h"
#include "tarq/oauth/sign_in_state.h"
#include "tarq/platform/protected_secret.h"
#include "tarq/strings.h"
#include "window/window_services.h"

namespace tarq::config {
namespace {

using oauth::ProviderKind;
using Step = MailSignIn::Step;

std::string NameOf(ProviderKind kind) {
  return kind == ProviderKind::kGoogle ? "Google" : "Microsoft";
}

// A link that opens in the browser; an address the provider gave that is not https is shown as
// text only, never made a link (a "javascript:" one would run in the window).
std::string Link(const std::string& url, const std::string& text) {
  if (!url.starts_with("https://")) return EscapeHtml(url);
  return "<a href=\"" + EscapeHtml(url) + "\" target=\"_blank\" rel=\"noopener noreferrer\">" +
         EscapeHtml(text) + "</a>";
}

std::string Waiting(const std::string& text) {
  return "<div class=\"progress tq-espera\"><div class=\"progress-bar progress-bar-striped "
         "active\" role=\"progressbar\" style=\"width: 100%\">" +
         EscapeHtml(text) + "</div></div>";
}

void Html(Body& b, const std::string& html) { b.ui.AppendHtml(*b.sesionCorreo, html, b.em); }

void Para(Body& b, const std::string& text, std::string_view cls = "") {
  auto p = b.ui.MakeParagraph(text);
  if (!cls.empty()) b.ui.AddClass(*p, cls);
  b.ui.AppendChild(*b.sesionCorreo, std::move(p));
}

Element& Button(Body& b, std::string_view caption) {
  Element& button = b.ui.AppendChild(*b.sesionCorreo, b.ui.MakeButton(caption, "btn-default"));
  b.ui.AddClass(button, "btn-sm");
  return button;
}

// Stops the sign-in under way; its thread ends by itself.
void Stop(Body& b) {
  MailSignIn& s = *b.signIn;
  if (s.flow) {
    s.flow->Cancel();
    s.cancelled.push_back(std::move(s.flow));
  }
  if (s.step == Step::kBrowser && b.window != nullptr) b.window->StopRedirects();
  s.step = Step::kNone;
  s.note.clear();
  s.state.clear();
  s.verifier.clear();
}

void Failed(Body& b, const std::string& why) {
  Stop(b);
  b.signIn->failure = why;
  ShowMailSignIn(b, b.signIn->stored);
}

void SignedIn(Body& b, oauth::Tokens tokens) {
  MailSignIn& s = *b.signIn;
  oauth::OAuthAccount account;
  account.provider = s.provider.kind;
  account.client_id = s.provider.client_id;
  account.tenant = s.provider.tenant;
  account.token = std::move(tokens.refresh_token);
  account.client_secret = s.provider.client_secret;
  Stop(b);
  // An account without a server yet gets its provider's, for STARTTLS on 587.
  if (b.ui.Value(*b.tbHost).empty()) {
    b.ui.SetAttribute(
        *b.tbHost, "value",
        account.provider == ProviderKind::kGoogle ? "smtp.gmail.com" : "smtp.office365.com");
    b.ui.SetAttribute(*b.tbPortMail, "value", "587");
  }
  s.fresh = std::move(account);
  s.use_password = false;
  s.failure.clear();
  ShowMailSignIn(b, s.stored);
  RefreshEstado(b);  // without the word that the account must sign in again
}

sign_in::FlowCallbacks Callbacks(Body& b) {
  sign_in::FlowCallbacks c;
  c.code_shown = [&b](const oauth::DeviceCode& code) {
    b.signIn->step = Step::kCode;
    b.signIn->code = code;
    ShowMailSignIn(b, b.signIn->stored);
  };
  c.note = [&b](const std::string& note) {
    b.signIn->note = note;
    ShowMailSignIn(b, b.signIn->stored);
  };
  c.signed_in = [&b](oauth::Tokens tokens) { SignedIn(b, std::move(tokens)); };
  c.failed = [&b](const std::string& why) { Failed(b, why); };
  return c;
}

sign_in::Poster PosterOf(Body& b) {
  return [window = b.window](std::function<void()> task) { window->Post(std::move(task)); };
}

// The browser came back from Google's page (on the window's thread).
std::string Redirected(Body& b, std::string_view target) {
  MailSignIn& s = *b.signIn;
  if (s.step != Step::kBrowser) return sign_in::RedirectPage({});
  sign_in::RedirectOutcome out = sign_in::ReadRedirect(target, s.state, NameOf(s.provider.kind));
  switch (out.kind) {
    case sign_in::RedirectOutcome::Kind::kForeign:
      break;
    case sign_in::RedirectOutcome::Kind::kRefused:
      Failed(b, out.failure);
      break;
    case sign_in::RedirectOutcome::Kind::kCode:
      b.window->StopRedirects();
      s.step = Step::kExchanging;
      s.flow = sign_in::SignInFlow::StartExchange(s.provider, out.code, s.verifier, s.redirect_uri,
                                                  PosterOf(b), Callbacks(b));
      ShowMailSignIn(b, s.stored);
      break;
  }
  return sign_in::RedirectPage(out);
}

void StartGoogle(Body& b) {
  MailSignIn& s = *b.signIn;
  auto pkce = oauth::NewPkce();
  auto state = sign_in::MakeState();
  if (!pkce || !state) {
    Failed(b, "No se pudo preparar el inicio de sesión: " +
                  (pkce ? state.error().text() : pkce.error().text()));
    return;
  }
  auto redirect =
      b.window->ReceiveRedirects([&b](std::string_view target) { return Redirected(b, target); });
  if (!redirect) {
    Failed(b, "No se pudo recibir la respuesta de Google: " + redirect.error().text());
    return;
  }
  s.state = std::move(*state);
  s.verifier = std::move(pkce->verifier);
  s.redirect_uri = std::move(*redirect);
  s.authorize_url = oauth::AuthorizeUrl(s.provider, s.redirect_uri, s.state, pkce->challenge);
  s.step = Step::kBrowser;
  if (!b.window->OpenAddress(s.authorize_url))
    s.note = "No se pudo abrir el navegador: abra la dirección de arriba en uno.";
}

void ShowUnderWay(Body& b) {
  MailSignIn& s = *b.signIn;
  const std::string name = NameOf(s.provider.kind);
  switch (s.step) {
    case Step::kNone:
      return;
    case Step::kAsking:
      Html(b, Waiting("Pidiendo un código a " + name + "…"));
      break;
    case Step::kCode: {
      const std::string& uri = s.code.verification_uri;
      Html(b, "<p>Abra " + Link(uri, uri) +
                  " en cualquier navegador, inicie sesión con la cuenta de correo y escriba este "
                  "código:</p>"
                  "<div class=\"input-group tq-codigo\"><input type=\"text\" "
                  "class=\"form-control input-lg tq-codigo-usuario\" readonly value=\"" +
                  EscapeHtml(s.code.user_code) +
                  "\"><span class=\"input-group-btn\"><button type=\"button\" class=\"btn "
                  "btn-default btn-lg\" data-tq-copiar>Copiar</button></span></div>");
      const auto minutes = (s.code.expires_in.count() + 59) / 60;
      Html(b, Waiting("Esperando la autorización" +
                      (minutes > 0 ? " (el código vence en " + std::to_string(minutes) + " min)"
                                   : std::string()) +
                      "…"));
      break;
    }
    case Step::kBrowser:
      Html(b, "<p>Continúe en la página de " + EscapeHtml(name) +
                  " que se abrió en el navegador. Si no se abrió, " +
                  Link(s.authorize_url, "abra esta dirección") + ".</p>");
      Html(b, Waiting("Esperando la respuesta de " + name + "…"));
      break;
    case Step::kExchanging:
      Html(b, Waiting("Obteniendo el acceso de " + name + "…"));
      break;
  }
  if (!s.note.empty()) Para(b, s.note, "text-warning");
  if (s.step != Step::kExchanging)
    b.ui.Bind(Button(b, "Cancelar"), "onclick", [&b] { onCancelarSesion(b); });
}

}  // namespace

MailSignIn::MailSignIn() = default;
MailSignIn::~MailSignIn() = default;

void BuildMailSignIn(Body& b, Element& parent) {
  Ui& ui = b.ui;
  b.signIn = std::make_unique<MailSignIn>();
  ui.AppendChild(parent, ui.MakeParagraph("O inicie sesión con la cuenta en lugar de la contraseña "
                                          "(Microsoft 365, Google):"));
  b.btnMicrosoft =
      &ui.AppendChild(parent, ui.MakeButton("Iniciar sesión con Microsoft", "btn-default"));
  ui.AppendChild(parent, ui.MakeParagraph(" "));
  b.btnGoogle = &ui.AppendChild(parent, ui.MakeButton("Iniciar sesión con Google", "btn-default"));
  b.sesionCorreo = &ui.AppendChild(parent, ui.MakeElement("div"));
  ui.AddClass(*b.sesionCorreo, "tq-sesion");
  ui.Bind(*b.btnMicrosoft, "onclick", [&b] { onIniciarSesion(b, ProviderKind::kMicrosoft); });
  ui.Bind(*b.btnGoogle, "onclick", [&b] { onIniciarSesion(b, ProviderKind::kGoogle); });
}

void ShowMailSignIn(Body& b, const std::optional<oauth::OAuthAccount>& stored) {
  MailSignIn& s = *b.signIn;
  if (&stored != &s.stored) s.stored = stored;
  b.ui.RemoveChildren(*b.sesionCorreo, b.em);
  const std::string user = b.ui.Value(*b.tbUserMail);
  if (s.step != Step::kNone) {
    ShowUnderWay(b);
    return;
  }
  if (!s.failure.empty()) Para(b, s.failure, "text-danger");
  const oauth::OAuthAccount* account =
      s.fresh ? &*s.fresh : (s.stored && !s.use_password ? &*s.stored : nullptr);
  if (account != nullptr) {
    // A saved sign-in that the provider refused is no longer one: the warning says so instead.
    const std::string again = SignInAgainText(b);
    std::string text = NameOf(account->provider) + ": " + user;
    if (again.empty())
      text += s.fresh ? " \u2014 sesión iniciada. Pulse Guardar para conservarla."
                      : " \u2014 sesión iniciada.";
    Para(b, text, s.fresh ? "text-success" : "");
    if (!again.empty()) Para(b, again, "text-danger");
    b.ui.Bind(Button(b, "Usar contraseña"), "onclick", [&b] { onUsarContrasena(b); });
  } else if (s.stored && s.use_password) {
    Para(b, "Al pulsar Guardar, la cuenta usará de nuevo la contraseña.", "text-warning");
  }
}

void onIniciarSesion(Body& b, ProviderKind kind) {
  MailSignIn& s = *b.signIn;
  Stop(b);
  s.failure.clear();
  auto provider = oauth::ProviderFromSettings(kind);
  if (!provider) {
    Failed(b, provider.error().text() + " (vea docs/deploy.md, «Correo»).");
    return;
  }
  // Google's page opens in the browser: an https address only, never a file or a program.
  if (kind == ProviderKind::kGoogle && !provider->authorization_endpoint.starts_with("https://")) {
    Failed(b, "El ajuste TARQ_OAUTH_GOOGLE_AUTH_URI no es una dirección https: " +
                  provider->authorization_endpoint);
    return;
  }
  if (b.ui.Value(*b.tbUserMail).empty()) {
    Failed(b, "Escriba primero en «Correo:» la dirección de la cuenta con la que iniciará sesión.");
    return;
  }
  if (b.window == nullptr) {
    Failed(b, "Esta ventana no puede iniciar sesión.");
    return;
  }
  s.provider = std::move(*provider);
  if (kind == ProviderKind::kGoogle) {
    StartGoogle(b);
  } else {
    s.step = Step::kAsking;
    s.flow = sign_in::SignInFlow::StartDevice(s.provider, PosterOf(b), Callbacks(b));
  }
  ShowMailSignIn(b, s.stored);
}

void onCancelarSesion(Body& b) {
  Stop(b);
  ShowMailSignIn(b, b.signIn->stored);
}

void onUsarContrasena(Body& b) {
  MailSignIn& s = *b.signIn;
  Stop(b);
  s.fresh.reset();
  s.failure.clear();
  s.use_password = true;
  ShowMailSignIn(b, s.stored);
}

std::string SignInAgainText(const Body& b) {
  if (!b.signIn || !b.signIn->stored || b.signIn->fresh || b.signIn->use_password) return "";
  std::error_code ec;
  auto record = oauth::ReadSignInState(std::filesystem::current_path(ec));
  if (!record || !*record) return "";
  if ((*record)->token != oauth::TokenDigest(b.signIn->stored->token)) return "";  // stale
  std::string text = "La cuenta de correo necesita iniciar sesión de nuevo";
  if (!(*record)->reason.empty()) text += ": " + (*record)->reason;
  return text + ".";
}

void ShowSignInAgain(Body& b) {
  const std::string text = SignInAgainText(b);
  if (text.empty()) return;
  auto p = b.ui.MakeParagraph(text);
  b.ui.AddClass(*p, "text-danger");
  b.ui.AppendChild(*b.estado, std::move(p));
}

Expected<std::optional<oauth::OAuthAccount>> SavedAccount(const Body& b, const std::string& folder,
                                                          std::vector<std::string>& made) {
  const MailSignIn& s = *b.signIn;
  if (!s.fresh) {
    if (s.use_password) return std::optional<oauth::OAuthAccount>();
    return s.stored;
  }
  oauth::OAuthAccount saved = *s.fresh;
  auto token = platform::ProtectSecret(s.fresh->token, folder, oauth::kRefreshTokenSecret);
  if (!token) return Error("no se pudo proteger el token de la cuenta: " + token.error().text());
  made.push_back(*token);
  saved.token = std::move(*token);
  if (!s.fresh->client_secret.empty()) {
    auto secret =
        platform::ProtectSecret(s.fresh->client_secret, folder, oauth::kClientSecretSecret);
    if (!secret)
      return Error("no se pudo proteger el secreto de cliente: " + secret.error().text());
    made.push_back(*secret);
    saved.client_secret = std::move(*secret);
  }
  return std::optional<oauth::OAuthAccount>(std::move(saved));
}

Expected<std::optional<std::string>> AccessTokenForTest(Body& b, const std::string& folder) {
  MailSignIn& s = *b.signIn;
  const bool fresh = s.fresh.has_value();
  if (!fresh && (!s.stored || s.use_password)) return std::optional<std::string>();
  oauth::OAuthAccount account = fresh ? *s.fresh : *s.stored;
  if (!fresh) {  // the stored secrets, as the service opens them
    auto token = platform::UnprotectSecret(account.token, folder);
    if (!token) return Error("No se pudo leer el token guardado: " + token.error().text());
    account.token = std::move(*token);
    if (!account.client_secret.empty()) {
      auto secret = platform::UnprotectSecret(account.client_secret, folder);
      if (!secret)
        return Error("No se pudo leer el secreto de cliente guardado: " + secret.error().text());
      account.client_secret = std::move(*secret);
    }
  }
  const std::string name = NameOf(account.provider);
  oauth::TokenAnswer answer =
      oauth::Refresh(oauth::ProviderForAccount(account.provider, account.client_id, account.tenant,
                                               account.client_secret),
                     account.token);
  switch (answer.outcome) {
    case oauth::TokenOutcome::kGranted:
      break;
    case oauth::TokenOutcome::kInvalidGrant:
      return Error("La cuenta de correo necesita iniciar sesión de nuevo: " + answer.text);
    case oauth::TokenOutcome::kFailed:
      return Error("No se pudo obtener el acceso de " + name + ": " + answer.text);
    default:
      return Error(name + " no dio acceso a la cuenta (" + answer.error +
                   (answer.text.empty() ? "" : ": " + answer.text) + ").");
  }
  if (!answer.tokens.refresh_token.empty() && answer.tokens.refresh_token != account.token) {
    // The provider gave a new refresh token: "Guardar" keeps it.
    account.token = std::move(answer.tokens.refresh_token);
    s.fresh = std::move(account);
    ShowMailSignIn(b, s.stored);
  }
  return std::optional<std::string>(std::move(answer.tokens.access_token));
}

void AccountSaved(Body& b, const std::optional<oauth::OAuthAccount>& saved,
                  const std::string& folder) {
  MailSignIn& s = *b.signIn;
  if (s.stored) {
    for (const std::string* old : {&s.stored->token, &s.stored->client_secret}) {
      const bool kept = saved && (saved->token == *old || saved->client_secret == *old);
      if (old->empty() || kept) continue;
      if (auto err = platform::ForgetSecret(*old, folder))
        std::cerr << "TarqConfig: " << err->text() << "\n";
    }
    // The token the service rotated in place of the old one goes with it.
    if (!saved || saved->token != s.stored->token) {
      if (auto err = oauth::ForgetRotatedToken(folder))
        std::cerr << "TarqConfig: " << err->text() << "\n";
    }
  }
  s.fresh.reset();
  s.use_password = false;
  s.stored = saved;
  ShowMailSignIn(b, s.stored);
}

}  // namespace tarq::config
