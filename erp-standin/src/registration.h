// The stand-in's class registration for the ProgID "tarq.application": the two registry
// entries COM activation reads, and their removal.
#pragma once

#include <string>

#include "tarq/error.h"

namespace tarq::standin {

inline constexpr const char* kProgId = "tarq.application";
inline constexpr const char* kClsid = "{6AC50543-CAE1-487C-A2BA-07456FDDE192}";

// Registers `command_line` (an absolute executable path, quoted, and arguments) as the
// class's local server.
MaybeError Register(const std::string& command_line);
MaybeError Unregister();

}  // namespace tarq::standin
