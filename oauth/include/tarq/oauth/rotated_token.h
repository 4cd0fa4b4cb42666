// The refresh token a provider rotated in place of the one "config.json" holds: the service's
// own store, the file "oauth-token.json" in the service's folder (the service never writes
// "config.json"), readable by its owner only.
//
// Its content (JSON): {"for": the digest (TokenDigest, sign_in_state.h) of the "config.json"
// token it replaced, "token": the new refresh token, protected (tarq/platform/protected_secret.h)}.
// A store whose "for" is not the digest of the token now in "config.json" is stale: a sign-in
// saved since. TarqConfig forgets it when it saves another sign-in or the password.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tarq/error.h"

namespace tarq::oauth {

inline constexpr char kRotatedTokenFile[] = "oauth-token.json";
// The name of the store's protected secret.
inline constexpr char kRotatedTokenSecret[] = "smtp-oauth-rotated";

struct RotatedToken {
  std::string for_digest;
  std::string token;  // protected
};

// The store of `folder`, or nothing when there is none or it is not one.
std::optional<RotatedToken> ReadRotatedToken(const std::filesystem::path& folder);
// Writes the store whole (durably, owner only) into `folder`.
MaybeError WriteRotatedToken(const std::filesystem::path& folder, const RotatedToken& rotated);
// Removes the store and forgets its secret; none is no failure.
MaybeError ForgetRotatedToken(const std::filesystem::path& folder);

}  // namespace tarq::oauth
