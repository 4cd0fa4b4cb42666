// Large blocks on Linux: glibc's threshold for mapping a block on its own, fixed (see memory.h).
#include "tarq/platform/memory.h"

#include <malloc.h>

namespace tarq::platform {

MaybeError ReturnLargeBlocksWhenFreed() {
  constexpr int kLargeBlock = 128 * 1024;
  if (::mallopt(M_MMAP_THRESHOLD, kLargeBlock) != 1)
    return Error("mallopt M_MMAP_THRESHOLD failed");
  return std::nullopt;
}

}  // namespace tarq::platform
