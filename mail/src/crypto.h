// The two cryptographic primitives the mail library needs: HMAC-MD5 for CRAM-MD5 and random
// bytes for MIME boundaries. CNG on Windows (crypto_win32.cpp); OpenSSL on Linux, in the TLS
// module (crypto_openssl.cpp, reached through crypto_module.cpp). Internal to tarq_mail.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail::detail {

// The digest, or why there is none (the system offers no HMAC-MD5, or the TLS module cannot be
// loaded).
Expected<std::array<std::uint8_t, 16>> HmacMd5(std::string_view key, std::string_view data);
// False when the system's random source failed (or the TLS module cannot be loaded).
bool RandomBytes(std::span<std::uint8_t> out);

inline Error NoHmacMd5() { return Error("smtp: CRAM-MD5: HMAC-MD5 is not available"); }

}  // namespace tarq::mail::detail
