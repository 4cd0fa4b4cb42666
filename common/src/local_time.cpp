// Local time as text: the broken-down local time is taken with the thread-safe call each C
// library offers (localtime_s on Windows, localtime_r elsewhere).
#include "tarq/local_time.h"

namespace tarq {

std::string FormatLocalTime(const char* format, std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace tarq
