// Windows' DOS device names (see device_names.h), after "Naming Files, Paths, and Namespaces".
#include "device_names.h"

#include <array>

namespace tarq::http::detail {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lower[i]) return false;
  return true;
}

// A digit of a serial or printer port's name: 0-9, or the superscript 1, 2 or 3 (U+00B9,
// U+00B2, U+00B3), which Windows reads as digits there.
bool IsPortDigit(std::string_view s) {
  if (s.size() == 1) return s[0] >= '0' && s[0] <= '9';
  return s == "\xC2\xB9" || s == "\xC2\xB2" || s == "\xC2\xB3";
}

}  // namespace

bool IsDosDeviceName(std::string_view segment) {
  // Windows drops trailing dots and blanks; the device name is what comes before the first dot,
  // without the blanks in front of that dot.
  while (!segment.empty() && (segment.back() == '.' || segment.back() == ' '))
    segment.remove_suffix(1);
  std::string_view base = segment.substr(0, segment.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);

  static constexpr std::array<std::string_view, 6> kDevices = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
  for (std::string_view d : kDevices)
    if (SameLetters(base, d)) return true;
  if (base.size() < 4) return false;
  const std::string_view prefix = base.substr(0, 3);
  return (SameLetters(prefix, "com") || SameLetters(prefix, "lpt")) && IsPortDigit(base.substr(3));
}

bool HasDosDeviceName(std::string_view path) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    if (IsDosDeviceName(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace tarq::http::detail
