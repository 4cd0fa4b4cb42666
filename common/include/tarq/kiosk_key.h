// The kiosks' enrollment secrets as both programs handle them. The configurator makes a secret of
// 128 random bits, written as 32 lower-case hexadecimal digits, and a salt of the same form, and
// stores only the salt and the hash: the SHA-256 of the salt's text followed by the secret's text,
// in lower-case hexadecimal. The service checks a presented secret against the stored hashes.
#pragma once

#include <string>
#include <string_view>

namespace tarq {

inline constexpr std::size_t kKioskSecretDigits = 32;

// True for 32 lower-case hexadecimal digits.
bool WellFormedKioskSecret(std::string_view text);

// The hash stored for `secret` under `salt`.
std::string KioskSecretHash(std::string_view salt, std::string_view secret);

// Whether two texts are equal, taking the same time for every pair of texts of the same size
// whatever bytes they hold.
bool SameTextConstantTime(std::string_view a, std::string_view b);

}  // namespace tarq
