// HTTP dates, the request log's time stamps and durations (time_text.cpp).
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tarq::http::detail {

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHttpDate(std::time_t t);
// Reads the three date forms of HTTP/1.1 (RFC 1123, RFC 850, asctime).
std::optional<std::time_t> ParseHttpDate(std::string_view s);
// "2006/01/02 - 15:04:05" in local time.
std::string LogTimestamp(std::chrono::system_clock::time_point t);
// A duration as the request log writes it: "512ns", "1.5µs", "12.345678ms", "2.5s", "1m3s".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace tarq::http::detail
