// The plain TCP side of the SMTP client's stream, shared by its two TLS layers (OpenSSL's and
// Schannel's): connecting within a time-out, every read and write within a time-out, reading
// lines, and the texts of network failures. Internal to tarq_mail.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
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

// One line without its CRLF (or LF) from `stream`, the socket itself or a TLS stream over it;
// bytes read past the line stay in `buffer`.
template <class Stream>
Expected<std::string> ReadLineWithin(boost::asio::io_context& io,
                                     boost::asio::ip::tcp::socket& socket,
                                     std::chrono::steady_clock::duration timeout, Stream& stream,
                                     std::string& buffer) {
  boost::system::error_code ec;
  auto dynamic = boost::asio::dynamic_buffer(buffer, kMaxLine);
  const std::size_t n = RunWithin(io, socket, timeout, ec, [&](auto done) {
    boost::asio::async_read_until(stream, dynamic, '\n', done);
  });
  if (ec) {
    if (ec == boost::asio::error::not_found) return Error("smtp: reply line too long");
    return NetError("read", ec);
  }
  return TakeLine(buffer, n);
}

// Writes all of `bytes` to `stream`, the socket itself or a TLS stream over it.
template <class Stream>
MaybeError WriteWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                       std::chrono::steady_clock::duration timeout, Stream& stream,
                       std::string_view bytes) {
  boost::system::error_code ec;
  RunWithin(io, socket, timeout, ec,
            [&](auto done) { boost::asio::async_write(stream, boost::asio::buffer(bytes), done); });
  if (ec) return NetError("write", ec);
  return std::nullopt;
}

}  // namespace tarq::mail::detail
