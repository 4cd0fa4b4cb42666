// The two mail providers whose accounts sign in with OAuth 2.0 (Microsoft 365 and Google): the
// client that signs in, the provider's endpoints and the scope that lets it send mail.
//
// Nothing secret is built in: the client identifiers, Microsoft's tenant and authority, Google's
// client secret and endpoints are settings (tarq/settings.h), each overridable by the environment
// variable of the same name:
//   TARQ_OAUTH_MICROSOFT_CLIENT_ID   ""  (empty: sign-in with Microsoft is not offered)
//   TARQ_OAUTH_MICROSOFT_TENANT      "organizations"
//   TARQ_OAUTH_MICROSOFT_AUTHORITY   "https://login.microsoftonline.com"
//   TARQ_OAUTH_GOOGLE_CLIENT_ID      ""  (empty: sign-in with Google is not offered)
//   TARQ_OAUTH_GOOGLE_CLIENT_SECRET  ""  (Google gives desktop clients one it calls not
//                                         confidential; it is still a setting)
//   TARQ_OAUTH_GOOGLE_AUTH_URI       "https://accounts.google.com/o/oauth2/v2/auth"
//   TARQ_OAUTH_GOOGLE_TOKEN_URI      "https://oauth2.googleapis.com/token"
//   TARQ_OAUTH_CA_FILE               ""  (empty: the system's trusted roots only; else a PEM file
//                                         of further roots, for a proxy that inspects TLS)
// Microsoft's endpoints are "<authority>/<tenant>/oauth2/v2.0/devicecode", ".../authorize" and
// ".../token"; its device authorization grant (RFC 8628) is the way to sign in. Google's device
// flow does not allow the mail scope: Google has no device endpoint here and signs in with the
// authorization code and PKCE through a loopback redirect (RFC 8252).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::oauth {

enum class ProviderKind { kMicrosoft, kGoogle };

// "microsoft" or "google", as "config.json" names them.
std::string_view KindName(ProviderKind kind);
std::optional<ProviderKind> KindFromName(std::string_view name);

struct Provider {
  ProviderKind kind = ProviderKind::kMicrosoft;
  std::string client_id;
  std::string tenant;                         // Microsoft only
  std::string client_secret;                  // Google only; may be empty
  std::string device_authorization_endpoint;  // empty: the provider has no device flow
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string scope;    // Microsoft "https://outlook.office.com/SMTP.Send offline_access",
                        // Google "https://mail.google.com/"
  std::string ca_file;  // TARQ_OAUTH_CA_FILE
};

// The provider as the settings describe it, for a new sign-in. Fails, naming the setting to fill,
// when its client identifier is empty.
Expected<Provider> ProviderFromSettings(ProviderKind kind);

// The provider of an account signed in earlier: the client identifier, tenant and client secret
// it signed in with (as kept in "config.json"), the endpoints and roots of the settings. An empty
// tenant is the setting's.
Provider ProviderForAccount(ProviderKind kind, std::string client_id, std::string tenant,
                            std::string client_secret);

}  // namespace tarq::oauth
