// Inside the TLS module: the connection's TLS stream with OpenSSL through Boost.Asio, over a
// socket taken over from the connection (see tls_stream.h and tls_module.h).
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
#include "tls_stream.h"

namespace tarq::mail::detail {
namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class OpenSslStream final : public TlsStream {
 public:
  OpenSslStream() : ssl_(asio::ssl::context::tls_client), stream_(io_, ssl_) {}

  MaybeError Adopt(int fd, int family) {
    boost::system::error_code ec;
    stream_.next_layer().assign(family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) return NetError("TLS", ec);
    return std::nullopt;
  }

  MaybeError Handshake(const std::string& host, Deadline deadline) override {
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
    RunWithin(io_, stream_.next_layer(), deadline, ec, [&](auto done) {
      stream_.async_handshake(asio::ssl::stream_base::client,
                              [done](const boost::system::error_code& e) { done(e, 0); });
    });
    if (ec) return NetError("TLS handshake with " + host, ec);
    return std::nullopt;
  }

  MaybeError ReadSome(std::string& plain, Deadline deadline) override {
    return ReadSomeWithin(io_, stream_.next_layer(), deadline, stream_, plain);
  }

  MaybeError Write(std::string_view bytes, Deadline deadline) override {
    return WriteWithin(io_, stream_.next_layer(), deadline, stream_, bytes);
  }

  void Abort() override {
    boost::system::error_code ignored;
    stream_.next_layer().close(ignored);
  }

 private:
  asio::io_context io_;
  asio::ssl::context ssl_;
  asio::ssl::stream<tcp::socket> stream_;
};

}  // namespace

Expected<std::unique_ptr<TlsStream>> AdoptConnection(int fd, int family) {
  std::unique_ptr<OpenSslStream> stream;
  try {
    // OpenSSL's context and session are made here: failing, they throw.
    stream = std::make_unique<OpenSslStream>();
  } catch (const boost::system::system_error& e) {
    ::close(fd);
    return NetError("TLS", e.code());
  }
  if (auto err = stream->Adopt(fd, family)) {
    ::close(fd);
    return *err;
  }
  return std::unique_ptr<TlsStream>(std::move(stream));
}

}  // namespace tarq::mail::detail
