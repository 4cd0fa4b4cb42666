// The plain TCP side of the SMTP client's stream, shared by its two TLS layers (OpenSSL's and
// Schannel's): connecting within a time-out, taking lines out of the read buffer, and the texts
// of network failures. Internal to tarq_mail.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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

// Takes the first `n` bytes (a line with its LF) out of `buffer`; gives the line without its
// CRLF or LF.
std::string TakeLine(std::string& buffer, std::size_t n);

}  // namespace tarq::mail::detail
