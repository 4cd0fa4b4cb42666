// Random bytes on Linux: getrandom(2) from the kernel's generator, which blocks only until the
// generator is first seeded at boot.
#include "tarq/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tarq::platform {

MaybeError RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::string("getrandom: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace tarq::platform
