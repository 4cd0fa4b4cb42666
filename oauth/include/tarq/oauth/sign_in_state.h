// The service's record that the mail account must sign in again: the file "oauth-signin.json" in
// the service's folder, written by the service when the provider refuses its refresh token
// (invalid_grant: the password changed, the app was revoked), read by TarqConfig to tell the
// installer, removed by the service once a refresh succeeds.
//
// Its content (JSON): {"provider": "microsoft"|"google", "reason": the provider's words,
// "since": local time "YYYY-MM-DD hh:mm:ss", "token": the digest (TokenDigest) of the "token"
// of "config.json" that was refused}. A record whose "token" is not the digest of the token now in
// "config.json" is stale: a new sign-in was saved since; the service removes it once a refresh
// with the new token succeeds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::oauth {

inline constexpr char kSignInStateFile[] = "oauth-signin.json";

struct SignInState {
  std::string provider;
  std::string reason;
  std::string since;
  std::string token;  // TokenDigest of the refused "config.json" token
};

// A digest of the protected token text as "config.json" holds it (not of the token itself):
// 16 hexadecimal digits of its SHA-256.
std::string TokenDigest(std::string_view stored_token);

// Writes the record whole (durably) into `folder`.
MaybeError WriteSignInState(const std::filesystem::path& folder, const SignInState& state);
// The record, or nothing when there is none; fails when it cannot be read or is not one.
Expected<std::optional<SignInState>> ReadSignInState(const std::filesystem::path& folder);
// Removes the record; none is no failure.
MaybeError ClearSignInState(const std::filesystem::path& folder);

}  // namespace tarq::oauth
