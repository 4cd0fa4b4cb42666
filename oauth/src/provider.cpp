// The two providers, built from the settings (see provider.h).
#include "tarq/oauth/provider.h"

#include "tarq/settings.h"

namespace tarq::oauth {
namespace {

std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string_view KindName(ProviderKind kind) {
  return kind == ProviderKind::kGoogle ? "google" : "microsoft";
}

std::optional<ProviderKind> KindFromName(std::string_view name) {
  if (name == "microsoft") return ProviderKind::kMicrosoft;
  if (name == "google") return ProviderKind::kGoogle;
  return std::nullopt;
}

Provider ProviderForAccount(ProviderKind kind, std::string client_id, std::string tenant,
                            std::string client_secret) {
  Provider p;
  p.kind = kind;
  p.client_id = std::move(client_id);
  p.ca_file = settings::OAuthCaFile();
  if (kind == ProviderKind::kMicrosoft) {
    p.tenant = tenant.empty() ? settings::OAuthMicrosoftTenant() : std::move(tenant);
    const std::string base =
        TrimSlash(settings::OAuthMicrosoftAuthority()) + "/" + p.tenant + "/oauth2/v2.0/";
    p.device_authorization_endpoint = base + "devicecode";
    p.authorization_endpoint = base + "authorize";
    p.token_endpoint = base + "token";
    p.scope = "https://outlook.office.com/SMTP.Send offline_access";
  } else {
    p.client_secret = std::move(client_secret);
    p.authorization_endpoint = settings::OAuthGoogleAuthUri();
    p.token_endpoint = settings::OAuthGoogleTokenUri();
    p.scope = "https://mail.google.com/";
  }
  return p;
}

Expected<Provider> ProviderFromSettings(ProviderKind kind) {
  const bool google = kind == ProviderKind::kGoogle;
  std::string client_id =
      google ? settings::OAuthGoogleClientId() : settings::OAuthMicrosoftClientId();
  if (client_id.empty())
    return Error(std::string("Falta el identificador de cliente de ") +
                 (google ? "Google" : "Microsoft") + ": llene el ajuste " +
                 (google ? "TARQ_OAUTH_GOOGLE_CLIENT_ID" : "TARQ_OAUTH_MICROSOFT_CLIENT_ID"));
  return ProviderForAccount(kind, std::move(client_id), {},
                            google ? settings::OAuthGoogleClientSecret() : std::string());
}

}  // namespace tarq::oauth
