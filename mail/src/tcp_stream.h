// The plain TCP side of the SMTP client's stream, shared by its two TLS layers (OpenSSL's and
// Schannel's): connecting within a time-out, every read and write within a time-out, taking
// lines out of the read buffer, and the texts of network failures. Internal to tarq_mail.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail::detail {

// A reply line longer than this is a broken or hostile server.
inline constexpr std::size_t kMaxLine = 64 * 1024;

// "smtp: <what>: <the system's text>".
Error NetError(std::string_view what, const boost::system::error_code& ec);

// Resolves `host` and connects `socket` to the first address that answers, all within `timeout`;
// runs `io` until then and leaves it ready to run again.
MaybeError ConnectWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                         const std::string& host, std::uint16_t port,
                         std::chrono::steady_clock::duration timeout);

// Runs one asynchronous operation on `socket` to its end, or until `timeout` has passed: then the
// socket is closed and `ec` is timed_out. `start` begins the operation, given the completion
// handler (error_code, bytes transferred). Runs `io` and leaves it ready to run again.
template <class Start>
std::size_t RunWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                      std::chrono::steady_clock::duration timeout, boost::system::error_code& ec,
                      Start&& start) {
  bool done = false, timed_out = false;
  std::size_t transferred = 0;
  boost::asio::steady_timer timer(io, timeout);
  timer.async_wait([&](const boost::system::error_code& e) {
    if (e || done) return;
    timed_out = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  start([&](const boost::system::error_code& e, std::size_t n) {
    done = true;
    ec = e;
    transferred = n;
    timer.cancel();
  });
  io.run();
  io.restart();
  if (timed_out) ec = boost::asio::error::timed_out;
  return transferred;
}

// Takes the first `n` bytes (a line with its LF) out of `buffer`; gives the line without its
// CRLF or LF.
std::string TakeLine(std::string& buffer, std::size_t n);

}  // namespace tarq::mail::detail
