// Stacks of thrown exceptions. This replaces the C++ runtime's throw entry point (__cxa_throw)
// for the whole process: on threads that called EnableThrowStacks, every throw records the thrown
// object and its stack (without allocating), so that a fault caught later can be reported with
// the stack of the throw. A program has it once it calls EnableThrowStacks; on Windows (static
// runtime) the program is linked with -Wl,--wrap=__cxa_throw as well.
#pragma once

#include <cstddef>

namespace tarq {

// Marks the calling thread as serving requests: its throws record their stacks from now on.
void EnableThrowStacks();
// Copies the stack recorded on this thread for the thrown object `object` (innermost frame
// first) into `frames`; gives the number of frames, 0 when none was recorded.
std::size_t RecordedThrowStack(const void* object, void** frames, std::size_t max);

}  // namespace tarq
