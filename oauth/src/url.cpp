// The parts of an "https://" address (see url.h).
#include "url.h"

namespace tarq::oauth::detail {

Expected<HttpsUrl> SplitHttpsUrl(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                  [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); }))
    return Error("la dirección del servidor de inicio de sesión debe empezar con https://: " + url);
  const std::size_t start = kScheme.size();
  const std::size_t end = url.find_first_of("/?#", start);
  // Without a delimiter end is npos, which as a count means the rest of the string.
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  HttpsUrl parts;
  parts.target = end == std::string::npos ? "/" : url.substr(end);
  if (parts.target.front() != '/') parts.target.insert(0, "/");
  if (const std::size_t hash = parts.target.find('#'); hash != std::string::npos)
    parts.target.resize(hash);
  // Only the authority is searched, so an '@' in the path or query is allowed.
  if (authority.find('@') != std::string::npos)
    return Error("la dirección del servidor de inicio de sesión no debe llevar usuario: " + url);
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8443" gives "::1" and "8443".
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return Error("dirección no válida: " + url);
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Error("dirección no válida: " + url);
      port = authority.substr(close + 2);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    parts.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    parts.host = authority;
  }
  if (parts.host.empty()) return Error("dirección sin servidor: " + url);
  // Also covers a colon with nothing after it, as in "host:".
  if (port.empty()) port = "443";
  // The length and digit checks come first because stoi throws on text without digits and on
  // numbers too large for an int.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) < 1 || std::stoi(port) > 65535)
    return Error("puerto no válido en " + url);
  parts.port = port;
  return parts;
}

}  // namespace tarq::oauth::detail
