// Inside the TLS module: one HTTPS POST (see https_post.h) with Boost.Beast's HTTP over an
// OpenSSL stream, the server's certificate checked against the trusted roots and the host name.
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include "tls_module.h"

namespace tarq::mail::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Sends one POST over TLS and hands back the status, content type and body of the answer. Each
// call builds its own I/O context, TLS context and connection, and keeps none of them for the next
// call. The network steps run strictly in turn: resolve, connect, handshake, write, read, close.
// Each is an asynchronous operation that Run drives to its end, so the caller blocks meanwhile.
// The first step before the close that fails ends the call with a text built by Failure.
constexpr std::size_t kMostAnswer = 1024 * 1024;

// Runs the operation `start` begins to its end; gives its error.
template <class Start>
error_code Run(asio::io_context& io, Start&& start) {
  error_code result;
  // The extra parameters swallow what some operations pass after the error, such as the connected
  // endpoint or the byte count. Capturing by reference is sound because run() returns only once
  // the handler has been called.
  start([&result](const error_code& ec, auto&&...) { result = ec; });
  io.run();
  // run() leaves the context stopped when it is out of work; without the restart the next step's
  // run() would return at once.
  io.restart();
  return result;
}

Error Failure(const std::string& step, const std::string& host, const error_code& ec) {
  // Beast's own stream timer and the system's connect time-out give different codes; both get the
  // same wording, as in "TLS con h: no respondió a tiempo".
  if (ec == beast::error::timeout || ec == asio::error::timed_out)
    return Error(step + " " + host + ": no respondió a tiempo");
  return Error(step + " " + host + ": " + ec.message());
}

Expected<HttpsAnswer> Post(const HttpsPost& r) {
  asio::io_context io;
  asio::ssl::context ssl(asio::ssl::context::tls_client);
  error_code ec;
  ssl.set_default_verify_paths(ec);  // honours SSL_CERT_FILE and SSL_CERT_DIR
  if (ec) return Error("HTTPS: no se pueden leer las raíces de confianza: " + ec.message());
  // The extra file adds to the default roots and does not replace them.
  if (!r.ca_file.empty()) {
    ssl.load_verify_file(r.ca_file, ec);
    if (ec)
      return Error("HTTPS: no se pueden leer las raíces de confianza de " + r.ca_file + ": " +
                   ec.message());
  }
  asio::ssl::stream<beast::tcp_stream> stream(io, ssl);
  // Both settings must precede the handshake: the mode makes it fail on a bad chain, and the
  // callback also ties the certificate to the host name.
  stream.set_verify_mode(asio::ssl::verify_peer);
  stream.set_verify_callback(asio::ssl::host_name_verification(r.host));
  error_code not_ip;
  asio::ip::make_address(r.host, not_ip);
  // The server name extension carries only DNS names, so it is left out when the host parses as an
  // IP address.
  if (not_ip && SSL_set_tlsext_host_name(stream.native_handle(), r.host.c_str()) != 1)
    return Error("HTTPS: no se puede fijar el nombre del servidor " + r.host);

  beast::tcp_stream& tcp_layer = beast::get_lowest_layer(stream);
  tcp::resolver resolver(io);
  tcp::resolver::results_type addresses;
  tcp_layer.expires_after(r.timeout);
  ec = Run(io, [&](auto done) {
    resolver.async_resolve(r.host, r.port,
                           [&, done](const error_code& e, tcp::resolver::results_type found) {
                             addresses = std::move(found);
                             done(e);
                           });
  });
  if (ec) return Failure("no se encontró", r.host, ec);
  tcp_layer.expires_after(r.timeout);
  ec = Run(io, [&](auto done) { tcp_layer.async_connect(addresses, done); });
  if (ec) return Failure("no se pudo conectar con", r.host + ":" + r.port, ec);
  // The timer is set anew here and before the write and the read, so a slow exchange may take
  // several times r.timeout in total.
  tcp_layer.expires_after(r.timeout);
  ec = Run(io, [&](auto done) { stream.async_handshake(asio::ssl::stream_base::client, done); });
  if (ec) return Failure("TLS con", r.host, ec);

  http::request<http::string_body> request(http::verb::post, r.target, 11);
  // Port 443 is implied by https and left out; port 8443 gives "host:8443".
  request.set(http::field::host, r.host + (r.port == "443" ? "" : ":" + r.port));
  request.set(http::field::user_agent, "Tarq");
  request.set(http::field::accept, "application/json");
  request.set(http::field::content_type, r.content_type);
  request.set(http::field::connection, "close");
  request.body() = r.body;
  // Derives Content-Length from the body, so it has to come after the body is set.
  request.prepare_payload();
  tcp_layer.expires_after(r.timeout);
  ec = Run(io, [&](auto done) { http::async_write(stream, request, done); });
  if (ec) return Failure("no se pudo enviar la solicitud a", r.host, ec);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body beyond 1 MiB makes the read fail, so the caller gets an error and not a cut answer.
  parser.body_limit(kMostAnswer);
  tcp_layer.expires_after(r.timeout);
  ec = Run(io, [&](auto done) { http::async_read(stream, buffer, parser, done); });
  if (ec) return Failure("no se pudo leer la respuesta de", r.host, ec);
  tcp_layer.expires_after(std::chrono::seconds(2));  // a polite close, not waited for long
  // The result is dropped on purpose: the answer is already complete, and a server may close
  // without a TLS goodbye.
  Run(io, [&](auto done) { stream.async_shutdown(done); });

  const auto& response = parser.get();
  HttpsAnswer answer;
  // Any status counts as an answer: a 404 or a redirect is returned as it came, and judging it is
  // left to the caller.
  answer.status = static_cast<int>(response.result_int());
  answer.content_type = std::string(response[http::field::content_type]);
  answer.body = response.body();
  return answer;
}

}  // namespace

Expected<HttpsAnswer> PostHttpsInModule(const HttpsPost& request) {
  try {
    return Post(request);
  } catch (const boost::system::system_error& e) {  // OpenSSL's context could not be made
    return Error("HTTPS: " + std::string(e.what()));
  }
}

}  // namespace tarq::mail::detail
