// The service's event log on Windows (internal to the service wrapper): the Application event
// log under the service's source.
#pragma once

#include <memory>
#include <string>

#include "tarq/platform/service.h"

namespace tarq::platform::service::detail {

// RegisterEventSource for `source`; information entries carry event ID 1, warnings 2, errors 3.
Expected<std::unique_ptr<Logger>> OpenEventLog(const std::string& source);

}  // namespace tarq::platform::service::detail
