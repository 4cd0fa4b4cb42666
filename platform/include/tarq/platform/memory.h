// How the process's heap treats large blocks.
#pragma once

#include "tarq/error.h"

namespace tarq::platform {

// Makes large blocks (request bodies and their buffers) go back to the system as soon as they
// are freed, so that what a burst of large requests took does not stay with the service. On
// Linux, glibc's allocator maps every block of 128 KiB or more on its own (by default that
// threshold grows after such a block is freed, and later blocks then stay in its heap). Windows'
// heap serves blocks of about half a megabyte and more (a megabyte in 64-bit programs) from
// allocations of their own, given back when freed: there it does nothing.
MaybeError ReturnLargeBlocksWhenFreed();

}  // namespace tarq::platform
