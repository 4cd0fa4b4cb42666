// Signing in to an SMTP server with an OAuth 2.0 access token instead of a password: the
// XOAUTH2 mechanism both big mail providers document, and OAUTHBEARER (RFC 7628).
// Either runs only on an encrypted connection (STARTTLS or TLS at once): a bearer token is as
// good as a password to whoever reads it. When the server refuses the token it first sends a
// challenge with its reason (JSON); the mechanism answers it as the mechanism asks, and the
// refusal carries the server's reason in its own words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarq/error.h"
#include "tarq/mail/smtp.h"

namespace tarq::mail::smtp {

// XOAUTH2: "user=<address>\x01auth=Bearer <token>\x01\x01".
std::unique_ptr<Auth> XOAuth2Auth(std::string username, std::string access_token);
// OAUTHBEARER: "n,a=<address>,\x01host=<host>\x01port=<port>\x01auth=Bearer <token>\x01\x01".
std::unique_ptr<Auth> OAuthBearerAuth(std::string username, std::string access_token,
                                      std::string host, std::uint16_t port);

// The OAuth mechanism for the mechanisms a server offers: XOAUTH2 when offered, else
// OAUTHBEARER; fails when it offers neither.
Expected<std::unique_ptr<Auth>> ChooseOAuth(const std::vector<std::string>& offered,
                                            std::string username, std::string access_token,
                                            std::string host, std::uint16_t port);

}  // namespace tarq::mail::smtp
