// Settings: environment variable first, then the value the build was configured with.
#include "tarq/settings.h"

#include <cstdlib>

#include "settings_defaults.h"

namespace tarq::settings {
namespace {

std::string FromEnv(const char* name, const char* builtin) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string(builtin);
}

}  // namespace

std::string DevHost() { return FromEnv("TARQ_DEV_HOST", TARQ_DEFAULT_DEV_HOST); }
std::string DevRoot() { return FromEnv("TARQ_DEV_ROOT", TARQ_DEFAULT_DEV_ROOT); }
std::string PasswordKey() { return FromEnv("TARQ_PASSWORD_KEY", TARQ_DEFAULT_PASSWORD_KEY); }
std::string ConfigDevHost() {
  return FromEnv("TARQ_CONFIG_DEV_HOST", TARQ_DEFAULT_CONFIG_DEV_HOST);
}
std::string PlaceholderEmail() {
  return FromEnv("TARQ_PLACEHOLDER_EMAIL", TARQ_DEFAULT_PLACEHOLDER_EMAIL);
}
std::string HttpWorkers() { return FromEnv("TARQ_HTTP_WORKERS", TARQ_DEFAULT_HTTP_WORKERS); }
std::string AllowFrom() { return FromEnv("TARQ_ALLOW_FROM", TARQ_DEFAULT_ALLOW_FROM); }
std::string HttpMaxConnections() {
  return FromEnv("TARQ_HTTP_MAX_CONNECTIONS", TARQ_DEFAULT_HTTP_MAX_CONNECTIONS);
}
std::string HttpClientBudget() {
  return FromEnv("TARQ_HTTP_CLIENT_BUDGET", TARQ_DEFAULT_HTTP_CLIENT_BUDGET);
}
std::string HttpHeaderTimeout() {
  return FromEnv("TARQ_HTTP_HEADER_TIMEOUT", TARQ_DEFAULT_HTTP_HEADER_TIMEOUT);
}
std::string HttpStallTimeout() {
  return FromEnv("TARQ_HTTP_STALL_TIMEOUT", TARQ_DEFAULT_HTTP_STALL_TIMEOUT);
}
std::string HttpIdleTimeout() {
  return FromEnv("TARQ_HTTP_IDLE_TIMEOUT", TARQ_DEFAULT_HTTP_IDLE_TIMEOUT);
}
std::string MailRetrySeconds() {
  return FromEnv("TARQ_MAIL_RETRY_SECONDS", TARQ_DEFAULT_MAIL_RETRY_SECONDS);
}
std::string MailWaitSeconds() {
  return FromEnv("TARQ_MAIL_WAIT_SECONDS", TARQ_DEFAULT_MAIL_WAIT_SECONDS);
}
std::string ErpCalls() { return FromEnv("TARQ_ERP_CALLS", TARQ_DEFAULT_ERP_CALLS); }
std::string BindWaitSeconds() {
  return FromEnv("TARQ_BIND_WAIT_SECONDS", TARQ_DEFAULT_BIND_WAIT_SECONDS);
}
std::string LoopbackKiosk() { return FromEnv("TARQ_LOOPBACK_KIOSK", TARQ_DEFAULT_LOOPBACK_KIOSK); }

std::string OAuthMicrosoftClientId() {
  return FromEnv("TARQ_OAUTH_MICROSOFT_CLIENT_ID", TARQ_DEFAULT_OAUTH_MICROSOFT_CLIENT_ID);
}
std::string OAuthMicrosoftTenant() {
  return FromEnv("TARQ_OAUTH_MICROSOFT_TENANT", TARQ_DEFAULT_OAUTH_MICROSOFT_TENANT);
}
std::string OAuthMicrosoftAuthority() {
  return FromEnv("TARQ_OAUTH_MICROSOFT_AUTHORITY", TARQ_DEFAULT_OAUTH_MICROSOFT_AUTHORITY);
}
std::string OAuthGoogleClientId() {
  return FromEnv("TARQ_OAUTH_GOOGLE_CLIENT_ID", TARQ_DEFAULT_OAUTH_GOOGLE_CLIENT_ID);
}
std::string OAuthGoogleClientSecret() {
  return FromEnv("TARQ_OAUTH_GOOGLE_CLIENT_SECRET", TARQ_DEFAULT_OAUTH_GOOGLE_CLIENT_SECRET);
}
std::string OAuthGoogleAuthUri() {
  return FromEnv("TARQ_OAUTH_GOOGLE_AUTH_URI", TARQ_DEFAULT_OAUTH_GOOGLE_AUTH_URI);
}
std::string OAuthGoogleTokenUri() {
  return FromEnv("TARQ_OAUTH_GOOGLE_TOKEN_URI", TARQ_DEFAULT_OAUTH_GOOGLE_TOKEN_URI);
}
std::string OAuthCaFile() { return FromEnv("TARQ_OAUTH_CA_FILE", TARQ_DEFAULT_OAUTH_CA_FILE); }

MaybeError CheckPasswordKey() {
  const std::size_t size = PasswordKey().size();
  if (size >= 1 && size <= 256) return std::nullopt;
  return Error("La clave de la contraseña SMTP (TARQ_PASSWORD_KEY) debe tener de 1 a 256 " +
               ("bytes; tiene " + std::to_string(size) + "."));
}

}  // namespace tarq::settings
