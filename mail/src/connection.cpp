// The SMTP client's stream on Linux (see connection.h): plain TCP here; when TLS is asked for,
// the socket goes over to the TLS module, which answers every later call.
#include "connection.h"

#include "tcp_stream.h"
#include "tls_module.h"

namespace tarq::mail::detail {

Connection::Connection(std::chrono::steady_clock::duration io_timeout)
    : socket_(io_), io_timeout_(io_timeout) {}
Connection::~Connection() = default;

void Connection::SetTimeout(std::chrono::steady_clock::duration io_timeout) {
  io_timeout_ = io_timeout;
  if (module_) module_->SetTimeout(io_timeout);
}

MaybeError Connection::Connect(const std::string& host, std::uint16_t port,
                               std::chrono::steady_clock::duration timeout) {
  return ConnectWithin(io_, socket_, host, port, timeout);
}

MaybeError Connection::StartTls(const std::string& host) {
  if (!module_) {
    // Bytes that arrived before the handshake would be read as if they came through TLS.
    if (!buffer_.empty()) return Error("smtp: server sent data ahead of the TLS handshake");
    const Expected<const TlsModule*>& module = LoadTlsModule();
    if (!module) return module.error();
    boost::system::error_code ec;
    const int family = socket_.local_endpoint(ec).protocol().family();
    const int fd = ec ? -1 : socket_.release(ec);
    if (ec) return NetError("TLS handshake with " + host, ec);
    auto adopted = (*module)->adopt(fd, family, io_timeout_);
    if (!adopted) return adopted.error();
    module_ = std::move(*adopted);
  }
  if (auto err = module_->StartTls(host)) return err;
  tls_ = true;
  return std::nullopt;
}

Expected<std::string> Connection::ReadLine() {
  if (module_) return module_->ReadLine();
  return ReadLineWithin(io_, socket_, io_timeout_, socket_, buffer_);
}

MaybeError Connection::Write(std::string_view bytes) {
  if (module_) return module_->Write(bytes);
  return WriteWithin(io_, socket_, io_timeout_, socket_, bytes);
}

void Connection::Abort() {
  if (module_) return module_->Abort();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tarq::mail::detail
