// SHA-256 (FIPS 180-4) of a text, for the hashes of the kiosks' enrollment secrets that both
// programs compute the same way on every platform.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarq {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);

// Lower-case hexadecimal digits of `bytes`, two per byte.
std::string HexText(const std::uint8_t* bytes, std::size_t size);

}  // namespace tarq
