// Reading and writing the kiosk cookie.
#include "utils/kiosk_cookie.h"

namespace tarq::utils {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string KioskCookieIn(std::string_view cookie_header) {
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    std::string_view pair = TrimBlanks(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (TrimBlanks(pair.substr(0, eq)) == kKioskCookie) {
      std::string_view value = TrimBlanks(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return {};
}

std::string KioskSetCookie(std::string_view secret) {
  return std::string(kKioskCookie) + "=" + std::string(secret) +
         "; Max-Age=34560000; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace tarq::utils
