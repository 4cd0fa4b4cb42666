// Stacks of thrown exceptions. The C++ runtime's throw entry point (__cxa_throw) is interposed:
// on threads that called EnableThrowStacks, every throw records the thrown object and its stack
// (without allocating), so that a handler's fault can be reported with the stack of the throw.
#pragma once

#include <cstddef>

namespace tarq::http::detail {

// Marks the calling thread as serving requests: its throws record their stacks from now on.
void EnableThrowStacks();
// Copies the stack recorded on this thread for the thrown object `object` (innermost frame
// first) into `frames`; gives the number of frames, 0 when none was recorded.
std::size_t RecordedThrowStack(const void* object, void** frames, std::size_t max);

}  // namespace tarq::http::detail
