// The HTTP/1.1 server: Engine::Run listens and gives each connection a thread of its own, which
// reads requests (keep-alive, pipelined or not, no time-outs), runs them through the engine and
// writes the answers.
#ifdef _WIN32
#include <winsock2.h>
// after winsock2.h
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "files_win32.h"
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "context_state.h"
#include "engine_state.h"
#include "tarq/http/engine.h"
#include "text_util.h"
#include "throw_hook.h"

namespace tarq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace detail {
namespace {

constexpr std::uint64_t kMaxBody = 16 * 1024 * 1024;      // bigger bodies are answered 413
constexpr std::uint32_t kHeaderLimit = (1 << 20) + 4096;  // as Go's DefaultMaxHeaderBytes

std::string ReasonPhrase(int code) {
  std::string_view r = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
  if (r.empty() || r == "<unknown-status>") return "status code " + std::to_string(code);
  return std::string(r);
}

// An answer written outside the engine (malformed requests): the connection is closed after it.
void WriteRawError(tcp::socket& sock, int code, const std::string& text) {
  std::string msg = "HTTP/1.1 " + std::to_string(code) + " " + ReasonPhrase(code) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
  beast::error_code ec;
  asio::write(sock, asio::buffer(msg), ec);
}

void CloseSocket(tcp::socket& sock) {
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  sock.close(ec);
}

// Closes a connection whose request body was left unread: the write side first, then what the
// client still sends is read and dropped for up to a second, so that it can read the answer
// instead of meeting a reset.
void LingeringClose(tcp::socket& sock) {
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  auto fd = sock.native_handle();
#ifdef _WIN32
  DWORD tv = 200;  // milliseconds
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tv), sizeof tv);
#else
  timeval tv{0, 200 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::vector<char> buf(64 * 1024);
  while (std::chrono::steady_clock::now() < deadline) {
    auto n = ::recv(fd, buf.data(), static_cast<int>(buf.size()), 0);
    if (n <= 0) break;
  }
  sock.close(ec);
}

bool IsParseError(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// Fills the path and query from the request target; false when it is malformed.
bool ParseTarget(std::string_view method, std::string_view target, ContextState& s) {
  if (method == "CONNECT") return true;  // authority form: no path
  if (target == "*") {
    s.path = "*";
    return true;
  }
  std::string_view raw_path;
  if (!target.empty() && target[0] == '/') {
    std::size_t q = target.find('?');
    raw_path = target.substr(0, q);
    if (q != std::string_view::npos) s.raw_query.assign(target.substr(q + 1));
  } else {
    auto uri = boost::urls::parse_absolute_uri(target);
    if (!uri) return false;
    raw_path = uri->encoded_path();
    if (uri->has_query()) s.raw_query.assign(uri->encoded_query());
  }
  auto path = DecodePath(raw_path);
  if (!path) return false;
  s.path = std::move(*path);
  return true;
}

void WriteAll(tcp::socket& sock, std::string_view data, beast::error_code& ec) {
  asio::write(sock, asio::buffer(data.data(), data.size()), ec);
}

// Writes the answer left in `s`. `head`: headers only. `keep_alive`: the connection stays open.
void WriteAnswer(tcp::socket& sock, ContextState& s, bool head, bool keep_alive, int version,
                 beast::error_code& ec) {
  bhttp::response<bhttp::empty_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(s.status));
  res.reason(ReasonPhrase(s.status));
  for (const auto& f : s.headers) res.insert(f.name_string(), f.value());
  if (res.find(bhttp::field::date) == res.end()) {
    res.set(bhttp::field::date, FormatHttpDate(std::time(nullptr)));
  }
  std::uint64_t size = 0;
  if (s.file) {
    for (const BodyPiece& p : s.pieces) {
      size += p.length < 0 ? p.text.size() : static_cast<std::uint64_t>(p.length);
    }
  } else {
    size = s.body_out.size();
  }
  const bool body_allowed = BodyAllowedForStatus(s.status);
  if (!body_allowed) {
    res.erase(bhttp::field::content_length);
    res.erase(bhttp::field::transfer_encoding);
  } else {
    res.erase(bhttp::field::transfer_encoding);
    if (!head) {
      res.set(bhttp::field::content_length, std::to_string(size));  // always the true length
    } else if (res.find(bhttp::field::content_length) == res.end() && size > 0) {
      res.set(bhttp::field::content_length, std::to_string(size));  // what GET would send
    }
  }
  if (!keep_alive) {
    res.set(bhttp::field::connection, "close");
  } else if (version < 11 && res.find(bhttp::field::connection) == res.end()) {
    res.set(bhttp::field::connection, "keep-alive");
  }
  bhttp::response_serializer<bhttp::empty_body> sr{res};
  bhttp::write_header(sock, sr, ec);
  if (ec || head || !body_allowed) return;
  if (!s.file) {
    WriteAll(sock, s.body_out, ec);
    return;
  }
  std::vector<char> buf(64 * 1024);
  for (const BodyPiece& p : s.pieces) {
    if (p.length < 0) {
      WriteAll(sock, p.text, ec);
      if (ec) return;
      continue;
    }
    std::int64_t off = p.offset;
    std::int64_t left = p.length;
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, buf.size()));
      const auto n = pread(s.file->fd, buf.data(), want, off);
      if (n <= 0) {
        // The file shrank under us: the promised length cannot be kept; end the connection.
        ec = asio::error::make_error_code(asio::error::eof);
        return;
      }
      WriteAll(sock, std::string_view(buf.data(), static_cast<std::size_t>(n)), ec);
      if (ec) return;
      off += n;
      left -= n;
    }
  }
}

std::string AddressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

void ServeConnection(std::shared_ptr<const EngineState> engine,
                     std::shared_ptr<asio::io_context> /*keeps the socket's context alive*/,
                     tcp::socket sock) {
  EnableThrowStacks();
  beast::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  sock.set_option(asio::socket_base::keep_alive(true), ec);
  int secs = 15;  // dead peers are found by TCP keep-alive probes, as Go does
#ifdef _WIN32
  tcp_keepalive probes{1, static_cast<ULONG>(secs) * 1000, static_cast<ULONG>(secs) * 1000};
  DWORD returned = 0;
  ::WSAIoctl(sock.native_handle(), SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0,
             &returned, nullptr, nullptr);
#else
  ::setsockopt(sock.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(sock.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
#endif
  tcp::endpoint remote = sock.remote_endpoint(ec);
  const std::string client_ip = ec ? std::string() : AddressText(remote.address());
  const std::string remote_addr =
      ec ? std::string()
         : (remote.address().is_v6() && !remote.address().to_v6().is_v4_mapped()
                ? "[" + client_ip + "]"
                : client_ip) +
               ":" + std::to_string(remote.port());

  beast::flat_buffer buf;
  ContextState* current = nullptr;
  try {
    while (true) {
      bhttp::request_parser<bhttp::empty_body> hp;
      hp.header_limit(kHeaderLimit);
      hp.body_limit(boost::none);  // the body's size is judged below
      bhttp::read_header(sock, buf, hp, ec);
      if (ec) {
        if (ec == bhttp::error::header_limit) {
          WriteRawError(sock, 431, "431 Request Header Fields Too Large");
        } else if (IsParseError(ec)) {
          WriteRawError(sock, 400, "400 Bad Request");
        }
        CloseSocket(sock);
        return;
      }

      ContextState s;
      current = &s;
      s.method = std::string(hp.get().method_string());
      s.client_ip = client_ip;
      s.remote_addr = remote_addr;
      const int version = static_cast<int>(hp.get().version());
      std::string_view target = hp.get().target();
      s.request_line = s.method + " " + std::string(target) + " HTTP/" +
                       std::to_string(version / 10) + "." + std::to_string(version % 10);
      if (version >= 11 && s.method != "CONNECT") {
        auto hosts = hp.get().count(bhttp::field::host);
        if (hosts == 0) {
          WriteRawError(sock, 400, "400 Bad Request: missing required Host header");
          CloseSocket(sock);
          return;
        }
        if (hosts > 1) {
          WriteRawError(sock, 400, "400 Bad Request: too many Host headers");
          CloseSocket(sock);
          return;
        }
      }
      if (!ParseTarget(s.method, target, s)) {
        WriteRawError(sock, 400, "400 Bad Request");
        CloseSocket(sock);
        return;
      }

      std::optional<bhttp::request_parser<bhttp::string_body>> bp;
      bool keep_alive = false;
      if (hp.content_length() && *hp.content_length() > kMaxBody) {
        s.body_too_large = true;
        s.request_headers = &hp.get();
      } else {
        auto expect = hp.get().find(bhttp::field::expect);
        if (expect != hp.get().end() && EqualsIgnoreCase(expect->value(), "100-continue")) {
          WriteAll(sock, "HTTP/1.1 100 Continue\r\n\r\n", ec);
          if (ec) return;
        }
        bp.emplace(std::move(hp));
        bp->body_limit(kMaxBody);
        bhttp::read(sock, buf, *bp, ec);
        s.request_headers = &bp->get();
        if (ec == bhttp::error::body_limit) {
          s.body_too_large = true;  // a chunked body grew too big
        } else if (ec) {
          if (IsParseError(ec)) WriteRawError(sock, 400, "400 Bad Request");
          CloseSocket(sock);
          return;
        } else {
          s.body = std::move(bp->get().body());
          keep_alive = bp->get().keep_alive();
        }
      }

      engine->Dispatch(s);
      current = nullptr;
      if (s.broken) {
        CloseSocket(sock);
        return;
      }
      auto conn = s.headers.find(bhttp::field::connection);
      if (conn != s.headers.end() && EqualsIgnoreCase(conn->value(), "close")) {
        keep_alive = false;  // the handler asked to close the connection
      }
      WriteAnswer(sock, s, s.method == "HEAD", keep_alive, version, ec);
      if (ec) {
        CloseSocket(sock);
        return;
      }
      if (!keep_alive) {
        if (s.body_too_large) {
          LingeringClose(sock);
        } else {
          CloseSocket(sock);
        }
        return;
      }
    }
  } catch (...) {
    // A fault outside the recovery middleware (or an engine without it): report and close.
    ReportFault(current, ("http: panic serving " + remote_addr + ":").c_str());
    CloseSocket(sock);
  }
}

// Go's net.SplitHostPort.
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

// Go's port parsing: decimal (with a sign), else a service name; the result must be 0..65535.
bool ResolvePort(const std::string& service, unsigned short* port, std::string* err) {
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
#ifdef _WIN32
    const servent* found = ::getservbyname(service.c_str(), "tcp");  // per-thread storage
    if (!found) {
#else
    servent result{};
    servent* found = nullptr;
    char sbuf[1024];
    if (::getservbyname_r(service.c_str(), "tcp", &result, sbuf, sizeof sbuf, &found) != 0 ||
        !found) {
#endif
      *err = "lookup tcp/" + service + ": unknown port";
      return false;
    }
    value = ntohs(static_cast<std::uint16_t>(found->s_port));
  }
  if (value < 0 || value > 65535) {
    *err = "address " + service + ": invalid port";
    return false;
  }
  *port = static_cast<unsigned short>(value);
  return true;
}

std::string EndpointText(const std::optional<asio::ip::address>& ip, unsigned short port) {
  if (!ip) return ":" + std::to_string(port);
  if (ip->is_v6()) return "[" + ip->to_string() + "]:" + std::to_string(port);
  return ip->to_string() + ":" + std::to_string(port);
}

bool IsTemporaryAcceptError(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::interrupted || ec == asio::error::try_again || ec.value() == ENFILE ||
         ec.value() == EPROTO;
}

std::string ErrorText(const beast::error_code& ec) {
#ifndef _WIN32  // Windows' system errors are not errno values: their own texts serve
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
#endif
  return ec.message();
}

}  // namespace
}  // namespace detail

MaybeError Engine::Run(std::string_view address, std::function<void(unsigned short)> on_listening) {
  using namespace detail;
  std::string host;
  std::string port_text;
  std::string err;
  if (!SplitHostPort(address, &host, &port_text, &err)) return Error("listen tcp: " + err);
  unsigned short port = 0;
  if (!ResolvePort(port_text, &port, &err)) return Error("listen tcp: " + err);

  std::optional<asio::ip::address> ip;  // empty: every interface
  if (!host.empty()) {
    beast::error_code ec;
    auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
      ip = literal;
    } else {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
      if (rc != 0 || !res) {
        return Error("listen tcp: lookup " + host + ": no such host");
      }
      // Prefer an IPv4 address, as Go does for listening.
      for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
          ip = asio::ip::make_address_v4(
              ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr));
          break;
        }
      }
      if (!ip) {
        for (addrinfo* p = res; p; p = p->ai_next) {
          if (p->ai_family == AF_INET6) {
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr,
                        bytes.size());
            ip = asio::ip::make_address_v6(bytes);
            break;
          }
        }
      }
      ::freeaddrinfo(res);
      if (!ip) return Error("listen tcp: lookup " + host + ": no such host");
    }
  }
  const std::string where = EndpointText(ip, port);

  auto ioc = std::make_shared<asio::io_context>();
  tcp::acceptor acceptor(*ioc);
  beast::error_code ec;
  tcp::endpoint ep;
  if (ip) {
    ep = tcp::endpoint(*ip, port);
    acceptor.open(ep.protocol(), ec);
  } else {
    ep = tcp::endpoint(tcp::v6(), port);
    acceptor.open(tcp::v6(), ec);
    if (!ec) {
      acceptor.set_option(asio::ip::v6_only(false), ec);
      ec = {};
    } else {
      ep = tcp::endpoint(tcp::v4(), port);
      ec = {};
      acceptor.open(tcp::v4(), ec);
    }
  }
  if (ec) return Error("listen tcp " + where + ": socket: " + ErrorText(ec));
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(ep, ec);
  if (ec) return Error("listen tcp " + where + ": bind: " + ErrorText(ec));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error("listen tcp " + where + ": listen: " + ErrorText(ec));
  const unsigned short bound = acceptor.local_endpoint(ec).port();

  std::fprintf(stderr, "[HTTP-debug] Listening and serving HTTP on %s\n",
               EndpointText(ip, bound).c_str());
  std::fflush(stderr);
  if (on_listening) on_listening(bound);

  std::shared_ptr<const EngineState> state = engine_;
  auto backoff = std::chrono::milliseconds(0);
  while (true) {
    tcp::socket sock(*ioc);
    acceptor.accept(sock, ec);
    if (ec) {
      if (IsTemporaryAcceptError(ec)) {
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5) : backoff * 2;
        if (backoff > std::chrono::seconds(1)) backoff = std::chrono::seconds(1);
        std::fprintf(stderr, "http: Accept error: %s; retrying in %lldms\n", ErrorText(ec).c_str(),
                     static_cast<long long>(backoff.count()));
        std::this_thread::sleep_for(backoff);
        continue;
      }
      return Error("accept tcp " + EndpointText(ip, bound) + ": accept4: " + ErrorText(ec));
    }
    backoff = std::chrono::milliseconds(0);
    try {
      std::thread(ServeConnection, state, ioc, std::move(sock)).detach();
    } catch (const std::system_error& e) {
      // No thread could be made: the connection is dropped, the server goes on.
      std::fprintf(stderr, "http: cannot serve a connection: %s\n", e.what());
    }
  }
}

}  // namespace tarq::http
