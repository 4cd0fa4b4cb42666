// Whether the kiosk service serves: its hello route answered on this machine, and the last
// entry of its log, which says why it does not.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tarq::config {

// True when GET /tarqapi/v1/hello on 127.0.0.1 at `port` answers 200 within `limit`.
bool AnswersHello(std::string_view port, std::chrono::milliseconds limit);

// The first line of the last entry of the service log at `path` ("TARQapi.log"), without its
// "[TARQapi]" date and time; "" when the log is missing or empty.
std::string LastLogEntry(const std::string& path);

}  // namespace tarq::config
