// The ERP's automation server as the service reaches it: COM initialisation for the process
// and the call of its method "execute".
#pragma once

#include <string>

#include "tarq/error.h"

namespace tarq::utils {

// Initialises COM on the calling thread for the multithreaded apartment. Anything but S_OK
// (S_FALSE on a second call on the same thread included) is a failure with the system's text.
MaybeError InitOle();

// Calls "execute"(command, directory, data) on "tarq.application"; gives its text result.
Expected<std::string> TarqExecute(const std::string& command, const std::string& directory,
                                  const std::string& data);

}  // namespace tarq::utils
