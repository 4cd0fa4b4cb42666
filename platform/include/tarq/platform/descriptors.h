// The number of files and sockets the process may hold open at once.
#pragma once

#include "tarq/error.h"

namespace tarq::platform {

// Raises the process's limit of open descriptors to the most the system allows it (on Linux the
// soft RLIMIT_NOFILE to the hard one). Windows sets no such limit: there it does nothing.
MaybeError RaiseDescriptorLimit();

}  // namespace tarq::platform
