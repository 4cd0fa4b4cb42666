// Settings of both programs: a default fixed when they are built, overridable at run time by
// the environment variable of the same name.
#pragma once

#include <string>

#include "tarq/error.h"

namespace tarq::settings {

std::string DevHost();             // TARQ_DEV_HOST: development host name ("" = never)
std::string DevRoot();             // TARQ_DEV_ROOT: development root folder
std::string PasswordKey();         // TARQ_PASSWORD_KEY: key of the SMTP password in config.json
std::string ConfigDevHost();       // TARQ_CONFIG_DEV_HOST: the configurator's development host
std::string PlaceholderEmail();    // TARQ_PLACEHOLDER_EMAIL: recipient when a customer has none
std::string HttpWorkers();         // TARQ_HTTP_WORKERS: most threads running requests at once
std::string AllowFrom();           // TARQ_ALLOW_FROM: client addresses and ranges ("" = everyone)
std::string HttpMaxConnections();  // TARQ_HTTP_MAX_CONNECTIONS: most connections held at once
std::string HttpClientBudget();    // TARQ_HTTP_CLIENT_BUDGET: request bytes one address may hold
std::string HttpHeaderTimeout();   // TARQ_HTTP_HEADER_TIMEOUT: seconds for a request's header
std::string HttpStallTimeout();    // TARQ_HTTP_STALL_TIMEOUT: seconds a body or answer may stall
std::string HttpIdleTimeout();     // TARQ_HTTP_IDLE_TIMEOUT: seconds between requests
std::string MailRetrySeconds();    // TARQ_MAIL_RETRY_SECONDS: first pause before a mail is retried
std::string MailWaitSeconds();     // TARQ_MAIL_WAIT_SECONDS: most the kiosk waits for its mail
std::string ErpCalls();            // TARQ_ERP_CALLS: most invoicings at the ERP at once
std::string BindWaitSeconds();     // TARQ_BIND_WAIT_SECONDS: how long a port in use is tried
std::string LoopbackKiosk();       // TARQ_LOOPBACK_KIOSK: "0" = the machine itself must enroll too
// The mail account's OAuth sign-in (oauth/provider.h): clients, endpoints, extra trusted roots.
std::string OAuthMicrosoftClientId();   // TARQ_OAUTH_MICROSOFT_CLIENT_ID ("" = not offered)
std::string OAuthMicrosoftTenant();     // TARQ_OAUTH_MICROSOFT_TENANT
std::string OAuthMicrosoftAuthority();  // TARQ_OAUTH_MICROSOFT_AUTHORITY
std::string OAuthGoogleClientId();      // TARQ_OAUTH_GOOGLE_CLIENT_ID ("" = not offered)
std::string OAuthGoogleClientSecret();  // TARQ_OAUTH_GOOGLE_CLIENT_SECRET
std::string OAuthGoogleAuthUri();       // TARQ_OAUTH_GOOGLE_AUTH_URI
std::string OAuthGoogleTokenUri();      // TARQ_OAUTH_GOOGLE_TOKEN_URI
std::string OAuthCaFile();              // TARQ_OAUTH_CA_FILE ("" = the system's roots only)

// Checks the password key: RC4 takes 1 to 256 bytes, and an empty key would protect nothing.
// Both programs refuse to start with any other, with this failure's text.
MaybeError CheckPasswordKey();

}  // namespace tarq::settings
