// The service's event logs on Windows (internal to the service wrapper): the Application event
// log under the service's source, and the console form used when the process is interactive.
#pragma once

#include <memory>
#include <string>

#include "tarq/platform/service.h"

namespace tarq::platform::service::detail {

// RegisterEventSource for `source`; information entries carry event ID 1, warnings 2, errors 3.
Expected<std::unique_ptr<Logger>> OpenEventLog(const std::string& source);
// "I: hh:mm:ss text" (W:, E:) on standard error.
std::unique_ptr<Logger> ConsoleLog();

}  // namespace tarq::platform::service::detail
