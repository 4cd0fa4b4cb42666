// Random bytes from the system's generator for cryptographic use (getrandom on Linux,
// BCryptGenRandom on Windows): the kiosks' enrollment secrets and their salts.
#pragma once

#include <cstdint>
#include <span>

#include "tarq/error.h"

namespace tarq::platform {

// Fills `out` whole, or fails with the system's reason and leaves nothing to be used.
MaybeError RandomBytes(std::span<std::uint8_t> out);

}  // namespace tarq::platform
