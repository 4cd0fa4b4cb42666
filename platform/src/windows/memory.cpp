// Large blocks on Windows: the heap maps and gives back the largest by itself (see memory.h).
#include "tarq/platform/memory.h"

namespace tarq::platform {

MaybeError ReturnLargeBlocksWhenFreed() { return std::nullopt; }

}  // namespace tarq::platform
