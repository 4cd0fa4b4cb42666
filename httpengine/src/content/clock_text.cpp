// Per-thread caches of the formatted current second: reading the clock is cheap, formatting (and
// the local-time conversion) is not.
#include "clock_text.h"

#include <chrono>
#include <ctime>
#include <string>

#include "time_text.h"

namespace tarq::http::detail {
namespace {

struct SecondText {
  std::time_t second = -1;
  std::string text;
};

}  // namespace

std::string_view CurrentHttpDate() {
  thread_local SecondText cache;
  const std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    cache.text = FormatHttpDate(now);
    cache.second = now;
  }
  return cache.text;
}

std::string_view CurrentLogTimestamp() {
  thread_local SecondText cache;
  const auto now = std::chrono::system_clock::now();
  const std::time_t second = std::chrono::system_clock::to_time_t(now);
  if (second != cache.second) {
    cache.text = LogTimestamp(now);
    cache.second = second;
  }
  return cache.text;
}

}  // namespace tarq::http::detail
