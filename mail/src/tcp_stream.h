// The TCP side of the SMTP client's connection, shared by the connection itself and its two TLS
// streams (OpenSSL's and Schannel's): connecting within a time-out, each read and write ended by
// a deadline, and the texts of network failures. Internal to tarq_mail.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail::detail {

// When a read, a write or a handshake must have ended.
using Deadline = std::chrono::steady_clock::time_point;

// "smtp: <what>: <the system's text>".
Error NetError(std::string_view what, const boost::system::error_code& ec);

// Resolves `host` and connects `socket` to the first address that answers, all within `timeout`;
// runs `io` until then and leaves it ready to run again.
MaybeError ConnectWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                         const std::string& host, std::uint16_t port,
                         std::chrono::steady_clock::duration timeout);

// Runs one asynchronous operation on `socket` to its end, or until `deadline`: then the socket is
// closed and `ec` is timed_out. `start` begins the operation, given the completion handler
// (error_code, bytes transferred). Runs `io` and leaves it ready to run again.
template <class Start>
std::size_t RunWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                      Deadline deadline, boost::system::error_code& ec, Start&& start) {
  bool done = false, timed_out = false;
  std::size_t transferred = 0;
  boost::asio::steady_timer timer(io, deadline);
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

// Appends to `into` what `stream` (the socket itself or a TLS stream over it) gives next, at
// least one byte.
template <class Stream>
MaybeError ReadSomeWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                          Deadline deadline, Stream& stream, std::string& into) {
  char chunk[16 * 1024];
  boost::system::error_code ec;
  const std::size_t n = RunWithin(io, socket, deadline, ec, [&](auto done) {
    stream.async_read_some(boost::asio::buffer(chunk), done);
  });
  if (ec) return NetError("read", ec);
  into.append(chunk, n);
  return std::nullopt;
}

// Writes all of `bytes` to `stream`, the socket itself or a TLS stream over it; a failure is
// told as `what` failing.
template <class Stream>
MaybeError WriteWithin(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                       Deadline deadline, Stream& stream, std::string_view bytes,
                       std::string_view what = "write") {
  boost::system::error_code ec;
  RunWithin(io, socket, deadline, ec,
            [&](auto done) { boost::asio::async_write(stream, boost::asio::buffer(bytes), done); });
  if (ec) return NetError(what, ec);
  return std::nullopt;
}

}  // namespace tarq::mail::detail
