// The connection's TLS stream on Linux (see tls_stream.h): OpenSSL's, from the TLS module, which
// takes the connection's socket over.
#include "tls_module.h"
#include "tls_stream.h"

namespace tarq::mail::detail {

Expected<std::unique_ptr<TlsStream>> OpenTlsStream(boost::asio::io_context&,
                                                   boost::asio::ip::tcp::socket& socket) {
  const Expected<const TlsModule*>& module = LoadTlsModule();
  if (!module) return module.error();
  boost::system::error_code ec;
  const int family = socket.local_endpoint(ec).protocol().family();
  const int fd = ec ? -1 : socket.release(ec);
  if (ec) return NetError("TLS", ec);
  return (*module)->adopt(fd, family);
}

}  // namespace tarq::mail::detail
