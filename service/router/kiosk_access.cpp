// The enrollment check in front of the API and the invoice files, and the refusal of requests
// that pages of other sites make a kiosk's browser send.
#include "router/kiosk_access.h"

#include <string>

#include "tarq/json_writer.h"
#include "tarq/settings.h"
#include "utils/kiosk_cookie.h"
#include "utils/kiosks.h"

namespace tarq::router {
namespace {

constexpr std::string_view kApi = "/tarqapi/v1";

bool Below(std::string_view path, std::string_view prefix) {
  return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A request that a page of another origin made the browser send: the browser says so in
// Sec-Fetch-Site, or names another origin than this service's own in Origin. Clients that send
// neither header (curl, older browsers) are judged by the rest of the request alone.
bool FromElsewhere(const http::Context& c) {
  const std::string site = c.Header("Sec-Fetch-Site");
  if (EqualNoCase(site, "cross-site") || EqualNoCase(site, "same-site")) return true;
  const std::string origin = c.Header("Origin");
  return !origin.empty() && !EqualNoCase(origin, "http://" + c.Header("Host"));
}

bool LoopbackAddress(std::string_view ip) {
  return ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
}

// The host of a "Host" header names the machine itself. A page of another site whose name was
// made to point at 127.0.0.1 ("DNS rebinding") arrives from loopback with its own name here.
bool LoopbackHost(std::string_view host) {
  if (host.starts_with("[")) {
    host = host.substr(1, host.find(']') - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  const bool dotted = host.find_first_not_of("0123456789.") == std::string_view::npos;
  return host.empty() || EqualNoCase(host, "localhost") || (dotted && host.starts_with("127.")) ||
         host == "::1";
}

bool TrustedLoopback(const http::Context& c) {
  static const bool on = settings::LoopbackKiosk() != "0";
  return on && LoopbackAddress(c.ClientIP()) && LoopbackHost(c.Header("Host"));
}

bool EnrolledCookie(const http::Context& c) {
  const std::string secret = utils::KioskCookieIn(c.Header("Cookie"));
  return !secret.empty() && utils::ServiceKiosks().Match(secret).has_value();
}

void Refuse(http::Context& c, Area area, int status, std::string_view msg) {
  if (area == Area::kFiles) {
    c.AbortWithStatus(status);
    return;
  }
  c.JSON(status, JsonObject1("msg", msg));
  c.Abort();
}

}  // namespace

Area AreaOf(std::string_view method, std::string_view path) {
  if (Below(path, "/files")) return Area::kFiles;
  if (!Below(path, kApi)) return Area::kOpen;
  std::string_view route = path.substr(kApi.size());
  if (Below(route, "/promos")) return Area::kOpen;
  // A trailing "/" is only redirected away: the route without it decides.
  if (route.size() > 1 && route.ends_with('/')) route.remove_suffix(1);
  if (route == "/hello" || route == "/cia" || route == "/list-promos") return Area::kOpen;
  if (route == "/kiosco" && method == "POST") return Area::kOpen;
  return Area::kApi;
}

http::HandlerFunc KioskAccessMiddleware() {
  // Answers keep "Access-Control-Allow-Origin: *" without "Access-Control-Allow-Credentials"
  // (CORSMiddleware): a page of another origin calls without the kiosk's cookie (401 here), and
  // the browser lets it read no answer to a call it made with the cookie. What a browser sends
  // all the same (a form's POST, a call from another port of the same host, which the cookie
  // counts as the same site) is refused below by its Origin and Sec-Fetch-Site.
  return [](http::Context& c) {
    const Area area = AreaOf(c.Method(), c.Path());
    const bool elsewhere = FromElsewhere(c);
    if (c.Method() == "POST" && Below(c.Path(), kApi) && elsewhere) {
      Refuse(c, Area::kApi, 403, "Solicitud de otro sitio rechazada");
      return;
    }
    if (area == Area::kOpen || (!elsewhere && (TrustedLoopback(c) || EnrolledCookie(c)))) {
      c.Next();
      return;
    }
    Refuse(c, area, 401, "Kiosco no autorizado");
  };
}

}  // namespace tarq::router
