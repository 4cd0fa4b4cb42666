// The TLS layer of the SMTP client's connection (see connection.h), the one part that differs by
// platform: Schannel's on Windows (connection_schannel.cpp); OpenSSL's on Linux, inside the TLS
// module (connection_openssl.cpp), which takes the connection's socket over
// (connection_module.cpp). Each call ends by its deadline; a stream that failed is of no further
// use. Internal to tarq_mail.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "tarq/error.h"
#include "tcp_stream.h"

namespace tarq::mail::detail {

class TlsStream {
 public:
  virtual ~TlsStream() = default;
  // The client's handshake; the server's certificate must chain to a trusted root and match
  // `host` (name or IP address).
  virtual MaybeError Handshake(const std::string& host, Deadline deadline) = 0;
  // Appends to `plain` what the server sent next, decrypted (a record may carry nothing for the
  // caller); fails when the server closed the session.
  virtual MaybeError ReadSome(std::string& plain, Deadline deadline) = 0;
  // Sends all of `bytes` encrypted.
  virtual MaybeError Write(std::string_view bytes, Deadline deadline) = 0;
  // Drops the TCP connection at once, without a TLS close: the server sees an aborted session.
  virtual void Abort() = 0;
};

// A TLS stream over the connected `socket`, not yet shaken hands, run on `io`. On Linux the
// stream takes the socket over (closing it on failure too); on Windows it uses them in place.
Expected<std::unique_ptr<TlsStream>> OpenTlsStream(boost::asio::io_context& io,
                                                   boost::asio::ip::tcp::socket& socket);

}  // namespace tarq::mail::detail
