// The SMTP client's connection (see connection.h): lines read and written over the plain socket
// until TLS starts, over the TLS stream after; the same on every platform.
#include "connection.h"

#include "tls_stream.h"

namespace tarq::mail::detail {
namespace {

// A reply line longer than this is a broken or hostile server.
constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

Connection::Connection(std::chrono::steady_clock::duration io_timeout)
    : socket_(io_), io_timeout_(io_timeout) {}
Connection::~Connection() = default;

void Connection::SetTimeout(std::chrono::steady_clock::duration io_timeout) {
  io_timeout_ = io_timeout;
}

Deadline Connection::NextDeadline() const { return std::chrono::steady_clock::now() + io_timeout_; }

MaybeError Connection::Connect(const std::string& host, std::uint16_t port,
                               std::chrono::steady_clock::duration timeout) {
  return ConnectWithin(io_, socket_, host, port, timeout);
}

MaybeError Connection::StartTls(const std::string& host) {
  // Bytes that arrived before the handshake would be read as if they came through TLS.
  if (!buffer_.empty()) return Error("smtp: server sent data ahead of the TLS handshake");
  auto stream = OpenTlsStream(io_, socket_);
  if (!stream) return stream.error();
  if (auto err = (*stream)->Handshake(host, NextDeadline())) return err;
  tls_ = std::move(*stream);
  return std::nullopt;
}

Expected<std::string> Connection::ReadLine() {
  const Deadline deadline = NextDeadline();
  for (;;) {
    const std::size_t lf = buffer_.find('\n');
    if (lf != std::string::npos && lf < kMaxLine) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buffer_.size() >= kMaxLine) return Error("smtp: reply line too long");
    if (auto err = ReadMore(deadline)) return *err;
  }
}

MaybeError Connection::ReadMore(Deadline deadline) {
  if (tls_) return tls_->ReadSome(buffer_, deadline);
  return ReadSomeWithin(io_, socket_, deadline, socket_, buffer_);
}

MaybeError Connection::Write(std::string_view bytes) {
  if (tls_) return tls_->Write(bytes, NextDeadline());
  return WriteWithin(io_, socket_, NextDeadline(), socket_, bytes);
}

void Connection::Abort() {
  if (tls_) return tls_->Abort();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tarq::mail::detail
