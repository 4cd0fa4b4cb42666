// The SMTP client's connection: TCP with time-outs, read line by line, wrapped in TLS at once or
// later for STARTTLS. Only the TLS stream under it differs by platform (tls_stream.h). Internal to
// tarq_mail.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tarq/error.h"
#include "tcp_stream.h"

namespace tarq::mail::detail {

class TlsStream;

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
  // or on Linux those named by SSL_CERT_FILE / SSL_CERT_DIR) and match `host` (name or IP
  // address). After a failure the connection is of no further use.
  MaybeError StartTls(const std::string& host);
  bool tls() const { return tls_ != nullptr; }
  // The time-out of every later read and write (each protocol step has its own).
  void SetTimeout(std::chrono::steady_clock::duration io_timeout);

  // One line without its CRLF (or LF), whole within the time-out.
  Expected<std::string> ReadLine();
  MaybeError Write(std::string_view bytes);
  // Drops the connection at once, without a TLS close: the server sees an aborted session.
  void Abort();

 private:
  Deadline NextDeadline() const;
  // Appends what the server sent next, through TLS once it is on.
  MaybeError ReadMore(Deadline deadline);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<TlsStream> tls_;  // once TLS is on
  std::chrono::steady_clock::duration io_timeout_;
  std::string buffer_;  // received and not yet read as a line
};

}  // namespace tarq::mail::detail
