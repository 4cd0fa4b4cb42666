// Facts about the machine and the running program: host name and the executable's folder.
#pragma once

#include <string>

#include "tarq/error.h"

namespace tarq::platform {

// The computer's host name (os.Hostname / GetComputerNameEx).
Expected<std::string> Hostname();

// The full path of the running executable, and the folder that holds it (no trailing "/").
Expected<std::string> ExecutablePath();
Expected<std::string> ExecutableFolder();

}  // namespace tarq::platform
