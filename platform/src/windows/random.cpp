// Random bytes on Windows: BCryptGenRandom with the system-preferred generator (CNG).
#include "tarq/platform/random.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <limits>

namespace tarq::platform {

MaybeError RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t left = out.size() - done;
    const ULONG n = left > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                             : static_cast<ULONG>(left);
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom: NTSTATUS 0x%08lx",
                    static_cast<unsigned long>(status));
      return Error(text);
    }
    done += n;
  }
  return std::nullopt;
}

}  // namespace tarq::platform
