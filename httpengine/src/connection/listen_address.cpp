// Reading the listening address: the host and port split as "host:port" is written (with
// "[...]" around an IPv6 literal), the port as a decimal number or a service name.
#include "listen_address.h"

#include <cstdint>

#include "content.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool SplitHostPort(std::string_view hp, std::string* host, std::string* port, std::string* err) {
  auto fail = [&](const char* why) {
    *err = "address " + std::string(hp) + ": " + why;
    return false;
  };
  std::size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return fail("missing port in address");
  std::size_t j = 0;
  std::size_t k = 0;
  if (!hp.empty() && hp[0] == '[') {
    std::size_t end = hp.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hp.size()) return fail("missing port in address");
    if (end + 1 != i) {
      return fail(hp[end + 1] == ':' ? "too many colons in address" : "missing port in address");
    }
    host->assign(hp.substr(1, end - 1));
    j = 1;
    k = end + 1;
  } else {
    host->assign(hp.substr(0, i));
    if (host->find(':') != std::string::npos) return fail("too many colons in address");
  }
  if (hp.substr(j).find('[') != std::string_view::npos) return fail("unexpected '[' in address");
  if (hp.substr(k).find(']') != std::string_view::npos) return fail("unexpected ']' in address");
  port->assign(hp.substr(i + 1));
  return true;
}

// A decimal port (with a sign), else a service name; the result must be 0..65535.
bool ResolvePort(asio::io_context& ioc, const std::string& service, unsigned short* port,
                 std::string* err) {
  if (service.empty()) {
    *port = 0;
    return true;
  }
  std::string_view s = service;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  bool numeric = true;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      numeric = false;
      break;
    }
    if (n < (1ULL << 32)) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  long long value;
  if (numeric) {
    value = neg ? -static_cast<long long>(n) : static_cast<long long>(n);
  } else {
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    auto found = resolver.resolve(tcp::v4(), "", service, tcp::resolver::passive, ec);
    if (ec || found.empty()) {
      *err = "lookup tcp/" + service + ": unknown port";
      return false;
    }
    value = found.begin()->endpoint().port();
  }
  if (value < 0 || value > 65535) {
    *err = "address " + service + ": invalid port";
    return false;
  }
  *port = static_cast<unsigned short>(value);
  return true;
}

// A host name's address, an IPv4 one when the name has both.
std::optional<asio::ip::address> LookUpHost(asio::io_context& ioc, const std::string& host) {
  tcp::resolver resolver(ioc);
  boost::system::error_code ec;
  auto found = resolver.resolve(host, "", ec);
  if (ec) return std::nullopt;
  std::optional<asio::ip::address> v6;
  for (const auto& entry : found) {
    const asio::ip::address a = entry.endpoint().address();
    if (a.is_v4()) return a;
    if (!v6) v6 = a;
  }
  return v6;
}

}  // namespace

Expected<ListenAddress> ResolveListenAddress(asio::io_context& ioc, std::string_view address) {
  std::string host;
  std::string port_text;
  std::string err;
  if (!SplitHostPort(address, &host, &port_text, &err)) return Error("listen tcp: " + err);
  ListenAddress out;
  if (!ResolvePort(ioc, port_text, &out.port, &err)) return Error("listen tcp: " + err);
  if (!host.empty()) {
    boost::system::error_code ec;
    auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
      out.ip = literal;
    } else {
      out.ip = LookUpHost(ioc, host);
      if (!out.ip) return Error("listen tcp: lookup " + host + ": no such host");
    }
  }
  return out;
}

std::string EndpointText(const std::optional<asio::ip::address>& ip, unsigned short port) {
  if (!ip) return ":" + std::to_string(port);
  if (ip->is_v6()) return "[" + ip->to_string() + "]:" + std::to_string(port);
  return ip->to_string() + ":" + std::to_string(port);
}

std::string ErrorText(const boost::system::error_code& ec) {
#ifndef _WIN32  // Windows' system errors are not errno values: their own texts serve
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
#endif
  return ec.message();
}

}  // namespace tarq::http::detail
