// The cookie that marks an enrolled kiosk's browser. It holds the kiosk's enrollment secret, so
// the service keeps no sessions: every request is checked against the hashes in "config.json",
// and a kiosk dropped there is refused at once. HttpOnly keeps it from the page's scripts,
// SameSite=Strict from requests that other sites start; it lives as long as browsers let a
// cookie live (400 days) and is renewed whenever the front end starts.
#pragma once

#include <string>
#include <string_view>

namespace tarq::utils {

inline constexpr std::string_view kKioskCookie = "tarq_kiosco";

// The value of the kiosk cookie in a request's "Cookie" header; "" when it has none.
std::string KioskCookieIn(std::string_view cookie_header);

// The "Set-Cookie" value that hands `secret` to the browser.
std::string KioskSetCookie(std::string_view secret);

}  // namespace tarq::utils
