// The two cryptographic primitives the mail library needs: HMAC-MD5 for CRAM-MD5 and random
// bytes for MIME boundaries. OpenSSL on Linux (crypto_openssl.cpp), CNG on Windows
// (crypto_win32.cpp). Internal to tarq_mail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarq::mail::detail {

// nullopt when the system offers no HMAC-MD5.
std::optional<std::array<std::uint8_t, 16>> HmacMd5(std::string_view key, std::string_view data);
// False when the system's random source failed.
bool RandomBytes(std::span<std::uint8_t> out);

}  // namespace tarq::mail::detail
