// The SMTP client's byte stream: TCP with time-outs, optionally wrapped in TLS
// (at once, or later for STARTTLS), read line by line. Internal to tarq_mail. TLS is Schannel's
// on Windows (connection_schannel.cpp). On Linux it is OpenSSL's, in the TLS module
// (tls_module.h): the plain connection (connection.cpp) hands its socket over to the module when
// TLS starts.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail::detail {

#ifndef _WIN32
class TlsConnection;
#endif

class Connection {
 public:
  // `io_timeout` bounds every read and write after the connection, the TLS handshake's too,
  // until `SetTimeout` changes it.
  explicit Connection(std::chrono::steady_clock::duration io_timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Resolves `host` and connects to the first address that answers within `timeout` overall.
  MaybeError Connect(const std::string& host, std::uint16_t port,
                     std::chrono::steady_clock::duration timeout);
  // TLS client handshake; the server's certificate must chain to a trusted root (the system's,
  // or those named by SSL_CERT_FILE / SSL_CERT_DIR) and match `host` (name or IP address).
  MaybeError StartTls(const std::string& host);
  bool tls() const { return tls_; }
  // The time-out of every later read and write (each protocol step has its own).
  void SetTimeout(std::chrono::steady_clock::duration io_timeout);

  // One line without its CRLF (or LF).
  Expected<std::string> ReadLine();
  MaybeError Write(std::string_view bytes);
  // Drops the connection at once, without a TLS close: the server sees an aborted session.
  void Abort();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
#ifdef _WIN32
  class Schannel;  // the TLS session
  std::unique_ptr<Schannel> schannel_;
#else
  // Once TLS was asked for: the module's connection, which holds the socket from then on.
  std::unique_ptr<TlsConnection> module_;
#endif
  std::chrono::steady_clock::duration io_timeout_;
  bool tls_ = false;
  std::string buffer_;
};

}  // namespace tarq::mail::detail
