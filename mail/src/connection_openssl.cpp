// Inside the TLS module: the SMTP connection over a socket taken over from the plain connection,
// with OpenSSL's TLS through Boost.Asio (see tls_module.h).
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/system_error.hpp>

#include "tcp_stream.h"
#include "tls_module.h"

namespace tarq::mail::detail {
namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class OpenSslConnection final : public TlsConnection {
 public:
  explicit OpenSslConnection(std::chrono::steady_clock::duration io_timeout)
      : ssl_(asio::ssl::context::tls_client), stream_(io_, ssl_), io_timeout_(io_timeout) {}

  MaybeError Adopt(int fd, int family) {
    boost::system::error_code ec;
    stream_.next_layer().assign(family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) return NetError("TLS", ec);
    return std::nullopt;
  }

  MaybeError StartTls(const std::string& host) override {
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

  Expected<std::string> ReadLine() override {
    tcp::socket& socket = stream_.next_layer();
    if (tls_) return ReadLineWithin(io_, socket, io_timeout_, stream_, buffer_);
    return ReadLineWithin(io_, socket, io_timeout_, socket, buffer_);
  }

  MaybeError Write(std::string_view bytes) override {
    tcp::socket& socket = stream_.next_layer();
    if (tls_) return WriteWithin(io_, socket, io_timeout_, stream_, bytes);
    return WriteWithin(io_, socket, io_timeout_, socket, bytes);
  }

  void SetTimeout(std::chrono::steady_clock::duration io_timeout) override {
    io_timeout_ = io_timeout;
  }

  void Abort() override {
    boost::system::error_code ignored;
    stream_.next_layer().close(ignored);
  }

 private:
  asio::io_context io_;
  asio::ssl::context ssl_;
  asio::ssl::stream<tcp::socket> stream_;
  std::chrono::steady_clock::duration io_timeout_;
  bool tls_ = false;
  std::string buffer_;
};

}  // namespace

Expected<std::unique_ptr<TlsConnection>> AdoptConnection(
    int fd, int family, std::chrono::steady_clock::duration io_timeout) {
  std::unique_ptr<OpenSslConnection> connection;
  try {
    // OpenSSL's context and session are made here: failing, they throw.
    connection = std::make_unique<OpenSslConnection>(io_timeout);
  } catch (const boost::system::system_error& e) {
    ::close(fd);
    return NetError("TLS", e.code());
  }
  if (auto err = connection->Adopt(fd, family)) {
    ::close(fd);
    return *err;
  }
  return std::unique_ptr<TlsConnection>(std::move(connection));
}

}  // namespace tarq::mail::detail
