// The descriptor limit on Windows: sockets and handles have no per-process limit to raise.
#include "tarq/platform/descriptors.h"

namespace tarq::platform {

MaybeError RaiseDescriptorLimit() { return std::nullopt; }

}  // namespace tarq::platform
