// The local date and time as text, the same way on every platform.
#pragma once

#include <ctime>
#include <string>

namespace tarq {

// `format` (strftime's) applied to the moment `when` in the machine's local time zone; "" for a
// result longer than 63 bytes.
std::string FormatLocalTime(const char* format, std::time_t when = std::time(nullptr));

}  // namespace tarq
