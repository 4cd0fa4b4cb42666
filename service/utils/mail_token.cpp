// The access token of an OAuth mail account (see mail_token.h).
#include "utils/mail_token.h"

#include "logger/logger.h"
#include "tarq/local_time.h"
#include "tarq/mail/address.h"
#include "tarq/oauth/rotated_token.h"
#include "tarq/oauth/sign_in_state.h"
#include "tarq/oauth/token_endpoint.h"
#include "tarq/platform/protected_secret.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An access token is renewed this long before the provider says it expires, so that it does
// not run out during a mail's session.
constexpr std::chrono::seconds kMargin{120};
// A provider that does not say how long a token lives: an hour, as both big ones give.
constexpr std::chrono::seconds kAssumedLife{3600};

std::string Provider(const oauth::OAuthAccount& account) {
  return account.provider == oauth::ProviderKind::kGoogle ? "Google" : "Microsoft";
}

}  // namespace

MailTokens::MailTokens(fs::path folder) : folder_(std::move(folder)) {}

Expected<std::string> MailTokens::AccessToken(const oauth::OAuthAccount& account,
                                              const std::string& user) {
  const std::string digest = oauth::TokenDigest(account.token);
  std::lock_guard lock(mutex_);
  if (digest == digest_ && !access_.empty() && Clock::now() < renew_at_) return access_;
  if (!record_checked_) {
    // A record left by an earlier run: still true for the same token (already logged then);
    // stale once "config.json" holds a new sign-in.
    record_checked_ = true;
    if (auto record = oauth::ReadSignInState(folder_); record && *record) {
      if ((*record)->token == digest) refused_ = digest;
    }
  }
  if (digest == refused_)
    return Error("la cuenta de correo debe iniciar sesión de nuevo con " + Provider(account) +
                 " en TarqConfig");

  auto refresh_token = RefreshToken(account, digest);
  if (!refresh_token) return refresh_token.error();
  std::string client_secret;
  if (!account.client_secret.empty()) {
    auto clear = platform::UnprotectSecret(account.client_secret, folder_);
    if (!clear)
      return Error("no se puede abrir el secreto del cliente OAuth: " + clear.error().text());
    client_secret = std::move(*clear);
  }
  const oauth::Provider provider = oauth::ProviderForAccount(
      account.provider, account.client_id, account.tenant, std::move(client_secret));
  oauth::TokenAnswer answer = oauth::Refresh(provider, *refresh_token);
  switch (answer.outcome) {
    case oauth::TokenOutcome::kGranted:
      break;
    case oauth::TokenOutcome::kInvalidGrant:
      return SignInAgain(account, user, digest, answer.text);
    case oauth::TokenOutcome::kFailed:
      return Error("no se pudo renovar el acceso a la cuenta de correo: " + answer.text);
    default:
      return Error("el proveedor rechazó renovar el acceso a la cuenta de correo: " + answer.error +
                   (answer.text != answer.error ? ": " + answer.text : std::string()));
  }
  if (!answer.tokens.refresh_token.empty() && answer.tokens.refresh_token != *refresh_token)
    KeepRotated(digest, answer.tokens.refresh_token);
  const std::chrono::seconds life =
      answer.tokens.expires_in.count() > 0 ? answer.tokens.expires_in : kAssumedLife;
  digest_ = digest;
  access_ = std::move(answer.tokens.access_token);
  renew_at_ = Clock::now() + (life > 2 * kMargin ? life - kMargin : life / 2);
  if (auto record = oauth::ReadSignInState(folder_); record && *record) {
    if (auto err = oauth::ClearSignInState(folder_)) logger::Println(err->text());
    logger::Println("Correo: la cuenta " + mail::MaskAddress(user) +
                    " volvió a iniciar sesión con " + Provider(account));
  }
  return access_;
}

void MailTokens::Forget(const std::string& access_token) {
  std::lock_guard lock(mutex_);
  if (access_token == access_) access_.clear();
}

Expected<std::string> MailTokens::RefreshToken(const oauth::OAuthAccount& account,
                                               const std::string& digest) {
  if (unsaved_for_ == digest && !unsaved_.empty()) return unsaved_;
  if (auto rotated = oauth::ReadRotatedToken(folder_); rotated && rotated->for_digest == digest) {
    auto clear = platform::UnprotectSecret(rotated->token, folder_);
    if (clear) return clear;
    logger::Println("Correo: no se puede abrir el token renovado guardado (" +
                    clear.error().text() + "); se usa el de config.json");
  }
  auto clear = platform::UnprotectSecret(account.token, folder_);
  if (!clear)
    return Error("no se puede abrir el token de la cuenta de correo: " + clear.error().text());
  return clear;
}

void MailTokens::KeepRotated(const std::string& digest, const std::string& refresh_token) {
  const std::optional<oauth::RotatedToken> before = oauth::ReadRotatedToken(folder_);
  auto stored = platform::ProtectSecret(refresh_token, folder_, oauth::kRotatedTokenSecret);
  MaybeError failure;
  if (!stored) {
    failure = stored.error();
  } else if ((failure = oauth::WriteRotatedToken(folder_, {digest, *stored}))) {
    (void)platform::ForgetSecret(*stored, folder_);
  }
  if (failure) {
    // The old refresh token may already be spent: the new one is used from memory until a
    // later rotation is stored.
    logger::Println("Correo: no se pudo guardar el token renovado de la cuenta: " +
                    failure->text() + "; se usa desde la memoria hasta que se pueda guardar");
    unsaved_for_ = digest;
    unsaved_ = refresh_token;
    return;
  }
  unsaved_for_.clear();
  unsaved_.clear();
  if (before) (void)platform::ForgetSecret(before->token, folder_);
}

Error MailTokens::SignInAgain(const oauth::OAuthAccount& account, const std::string& user,
                              const std::string& digest, const std::string& reason) {
  refused_ = digest;
  digest_.clear();
  access_.clear();
  const oauth::SignInState record{std::string(oauth::KindName(account.provider)), reason,
                                  FormatLocalTime("%Y-%m-%d %H:%M:%S"), digest};
  if (auto err = oauth::WriteSignInState(folder_, record))
    logger::Println("Correo: no se pudo escribir " + std::string(oauth::kSignInStateFile) + ": " +
                    err->text());
  logger::Println("Correo: la cuenta " + mail::MaskAddress(user) +
                  " debe iniciar sesión de nuevo con " + Provider(account) + " en TarqConfig (" +
                  reason + "); los correos esperan en la bandeja de salida");
  return Error("la cuenta de correo debe iniciar sesión de nuevo con " + Provider(account) +
               " en TarqConfig");
}

MailTokens& ServiceMailTokens() {
  static MailTokens tokens([] {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? fs::path(".") : here;
  }());
  return tokens;
}

}  // namespace tarq::utils

namespace tarq::utils {

Expected<mail::Account> MailAccount(const Config& conf) {
  mail::Account account{conf.Smtp.Host, conf.Smtp.Port, conf.Smtp.User, conf.Smtp.Password};
  if (!conf.Smtp.OAuthFault.empty()) return Error(conf.Smtp.OAuthFault);
  if (!conf.Smtp.OAuth) return account;
  auto token = ServiceMailTokens().AccessToken(*conf.Smtp.OAuth, conf.Smtp.User);
  if (!token) return token.error();
  account.password.clear();
  account.access_token = std::move(*token);
  account.token_refused = [token = account.access_token] { ServiceMailTokens().Forget(token); };
  return account;
}

}  // namespace tarq::utils
