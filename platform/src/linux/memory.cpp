// Large blocks on Linux: glibc's threshold for mapping a block on its own, fixed (see memory.h).
#include "tarq/platform/memory.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define TARQ_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARQ_SANITIZER_HEAP 1
#endif
#endif

namespace tarq::platform {

MaybeError ReturnLargeBlocksWhenFreed() {
#ifdef TARQ_SANITIZER_HEAP
  // AddressSanitizer serves the heap with an allocator of its own, which takes no such setting.
  return std::nullopt;
#else
  constexpr int kLargeBlock = 128 * 1024;
  if (::mallopt(M_MMAP_THRESHOLD, kLargeBlock) != 1)
    return Error("mallopt M_MMAP_THRESHOLD failed");
  return std::nullopt;
#endif
}

}  // namespace tarq::platform
