// TCP and TLS stream of the SMTP client (see connection.h).
#include "connection.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include "tcp_stream.h"

namespace tarq::mail::detail {
namespace asio = boost::asio;
Connection::Connection(std::chrono::steady_clock::duration io_timeout)
    : ssl_(asio::ssl::context::tls_client), stream_(io_, ssl_), io_timeout_(io_timeout) {}

MaybeError Connection::Connect(const std::string& host, std::uint16_t port,
                               std::chrono::steady_clock::duration timeout) {
  return ConnectWithin(io_, stream_.next_layer(), host, port, timeout);
}

MaybeError Connection::StartTls(const std::string& host) {
  // Bytes that arrived before the handshake would be read as if they came through TLS.
  if (!buffer_.empty()) return Error("smtp: server sent data ahead of the TLS handshake");
  boost::system::error_code ec;
  ssl_.set_default_verify_paths(ec);  // honours SSL_CERT_FILE and SSL_CERT_DIR
  if (ec) return NetError("TLS trust store", ec);
  stream_.set_verify_mode(asio::ssl::verify_peer);
  stream_.set_verify_callback(asio::ssl::host_name_verification(host));
  // Server name indication, for names only (never for an IP address).
  boost::system::error_code not_ip;
  asio::ip::make_address(host, not_ip);
  if (not_ip && SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str()) != 1)
    return Error("smtp: TLS: cannot set the server name");
  RunWithin(io_, stream_.next_layer(), io_timeout_, ec, [&](auto done) {
    stream_.async_handshake(asio::ssl::stream_base::client,
                            [done](const boost::system::error_code& e) { done(e, 0); });
  });
  if (ec) return NetError("TLS handshake with " + host, ec);
  tls_ = true;
  return std::nullopt;
}

Expected<std::string> Connection::ReadLine() {
  boost::system::error_code ec;
  auto buffer = asio::dynamic_buffer(buffer_, kMaxLine);
  const std::size_t n = RunWithin(io_, stream_.next_layer(), io_timeout_, ec, [&](auto done) {
    if (tls_)
      asio::async_read_until(stream_, buffer, '\n', done);
    else
      asio::async_read_until(stream_.next_layer(), buffer, '\n', done);
  });
  if (ec) {
    if (ec == asio::error::not_found) return Error("smtp: reply line too long");
    return NetError("read", ec);
  }
  return TakeLine(buffer_, n);
}

MaybeError Connection::Write(std::string_view bytes) {
  boost::system::error_code ec;
  RunWithin(io_, stream_.next_layer(), io_timeout_, ec, [&](auto done) {
    if (tls_)
      asio::async_write(stream_, asio::buffer(bytes), done);
    else
      asio::async_write(stream_.next_layer(), asio::buffer(bytes), done);
  });
  if (ec) return NetError("write", ec);
  return std::nullopt;
}

void Connection::Abort() {
  boost::system::error_code ignored;
  stream_.next_layer().close(ignored);
}

}  // namespace tarq::mail::detail
