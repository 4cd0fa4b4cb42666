// The "oauth" object of "config.json"'s "smtp": the account signs in with OAuth 2.0 instead of
// its password.
//   "provider"       "microsoft" or "google"
//   "client_id"      the client it signed in with: the service refreshes with the same client
//   "tenant"         Microsoft only: the tenant it signed in at
//   "token"          the refresh token, protected (tarq/platform/protected_secret.h)
//   "client_secret"  Google only, when the client has one: protected the same way
// An "smtp" without "oauth" is a password account, exactly as before.
#pragma once

#include <string>

#include "tarq/error.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/oauth/provider.h"

namespace tarq::oauth {

struct OAuthAccount {
  ProviderKind provider = ProviderKind::kMicrosoft;
  std::string client_id;
  std::string tenant;
  std::string token;          // protected
  std::string client_secret;  // protected; may be empty
};

// Reads the object; fails naming the key that is missing or wrong. Keys match in any letter
// case; other keys are ignored.
Expected<OAuthAccount> ReadOAuthAccount(const Json& object);
// Writes the object (after its key), with "tenant" and "client_secret" left out when empty.
void WriteOAuthAccount(JsonWriter& writer, const OAuthAccount& account);

// Names of the protected secrets (tarq/platform/protected_secret.h) of "config.json".
inline constexpr char kRefreshTokenSecret[] = "smtp-oauth-token";
inline constexpr char kClientSecretSecret[] = "smtp-oauth-client-secret";

}  // namespace tarq::oauth
