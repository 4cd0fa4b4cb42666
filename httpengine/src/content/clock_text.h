// The current time as the answers and the request log write it, formatted at most once a second
// per thread: the "Date" header and the log's time stamp.
#pragma once

#include <string_view>

namespace tarq::http::detail {

// "Mon, 02 Jan 2006 15:04:05 GMT" for now. Valid until the calling thread's next call.
std::string_view CurrentHttpDate();
// "2006/01/02 - 15:04:05" in local time for now. Valid until the calling thread's next call.
std::string_view CurrentLogTimestamp();

}  // namespace tarq::http::detail
