// TCP and TLS stream of the SMTP client on Windows (see connection.h): TLS through Schannel
// (SSPI). The server's certificate is checked by Schannel against the system's trusted roots
// and the host name. No client certificate is offered: a server that asks for one gets none
// and decides. Every read and write has the connection's time-out.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "connection.h"
#include "tarq/text_codec.h"
#include "tcp_stream.h"

namespace tarq::mail::detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

Error TlsError(std::string_view what, SECURITY_STATUS status) {
  boost::system::error_code ec(static_cast<int>(status), boost::system::system_category());
  return NetError(what, ec);
}

std::wstring Widen(std::string_view utf8) {
  std::u16string u = text::Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}
}  // namespace

// The Schannel session: credentials, the security context and the ciphertext received but not
// yet decrypted.
class Connection::Schannel {
 public:
  Schannel(asio::io_context& io, std::chrono::steady_clock::duration timeout)
      : io_(io), timeout_(timeout) {}
  ~Schannel() {
    if (has_context_) DeleteSecurityContext(&context_);
    if (has_credentials_) FreeCredentialsHandle(&credentials_);
  }
  Schannel(const Schannel&) = delete;
  Schannel& operator=(const Schannel&) = delete;
  void SetTimeout(std::chrono::steady_clock::duration timeout) { timeout_ = timeout; }

  MaybeError Handshake(tcp::socket& socket, const std::string& host) {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.dwFlags = SCH_CRED_AUTO_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    wchar_t package[] = UNISP_NAME_W;
    SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                  nullptr, &credentials_, nullptr);
    if (status != SEC_E_OK) return TlsError("TLS credentials", status);
    has_credentials_ = true;
    target_ = Widen(host);
    if (auto err = Negotiate(socket, /*initial=*/true)) return err;
    status = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK) return TlsError("TLS stream sizes", status);
    return std::nullopt;
  }

  MaybeError Write(tcp::socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
      std::vector<char> record(sizes_.cbHeader + n + sizes_.cbTrailer);
      std::copy_n(bytes.data(), n, record.data() + sizes_.cbHeader);
      SecBuffer buffers[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
      if (status != SEC_E_OK) return TlsError("TLS encrypt", status);
      if (auto err = Send(socket, record.data(),
                          buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, "write"))
        return err;
      bytes.remove_prefix(n);
    }
    return std::nullopt;
  }

  // Decrypts at least one more record into `plain`; fails when the peer closed the session.
  MaybeError ReadMore(tcp::socket& socket, std::string& plain) {
    for (;;) {
      if (!received_.empty()) {
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(received_.size()), SECBUFFER_DATA, received_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
          std::string extra;
          for (const SecBuffer& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA)
              plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            if (b.BufferType == SECBUFFER_EXTRA)
              extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          }
          received_ = std::move(extra);
          if (status == SEC_I_CONTEXT_EXPIRED)
            return Error("smtp: read: the server closed the TLS session");
          if (status == SEC_I_RENEGOTIATE) {
            // Post-handshake messages (TLS 1.3 session tickets, key updates).
            if (auto err = Negotiate(socket, /*initial=*/false)) return err;
          }
          return std::nullopt;
        }
        if (status != SEC_E_INCOMPLETE_MESSAGE) return TlsError("TLS decrypt", status);
      }
      if (auto err = Receive(socket)) return err;
    }
  }

 private:
  // Appends what the server sends next to the bytes received and not yet consumed.
  MaybeError Receive(tcp::socket& socket) {
    char chunk[16 * 1024];
    boost::system::error_code ec;
    const std::size_t n = RunWithin(io_, socket, timeout_, ec, [&](auto done) {
      socket.async_read_some(asio::buffer(chunk), done);
    });
    if (ec) return NetError("read", ec);
    received_.append(chunk, n);
    return std::nullopt;
  }

  MaybeError Send(tcp::socket& socket, const void* data, std::size_t size, std::string_view what) {
    boost::system::error_code ec;
    RunWithin(io_, socket, timeout_, ec,
              [&](auto done) { asio::async_write(socket, asio::buffer(data, size), done); });
    if (ec) return NetError(what, ec);
    return std::nullopt;
  }

  // Runs the handshake (or a post-handshake exchange) until the context is complete.
  MaybeError Negotiate(tcp::socket& socket, bool initial) {
    const unsigned long wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                 ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                 ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                 ISC_REQ_USE_SUPPLIED_CREDS;
    bool first = initial;
    bool went_on_without_certificate = false;
    for (;;) {
      SecBuffer in[2] = {
          {static_cast<unsigned long>(received_.size()), SECBUFFER_TOKEN, received_.data()},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
      SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
      unsigned long attributes = 0;
      SECURITY_STATUS status =
          InitializeSecurityContextW(&credentials_, first ? nullptr : &context_, target_.data(),
                                     wanted, 0, 0, first ? nullptr : &in_desc, 0,
                                     first ? &context_ : nullptr, &out_desc, &attributes, nullptr);
      if (first) has_context_ = true;
      first = false;
      if (out[0].cbBuffer > 0 && out[0].pvBuffer != nullptr) {
        MaybeError sent = Send(socket, out[0].pvBuffer, out[0].cbBuffer, "TLS handshake");
        FreeContextBuffer(out[0].pvBuffer);
        if (sent) return sent;
      }
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        // A message only partly received: keep every byte and add what comes next.
        if (auto err = Receive(socket)) return err;
        continue;
      }
      if (status == SEC_I_INCOMPLETE_CREDENTIALS && !went_on_without_certificate) {
        // The server asked for a client certificate and the credentials hold none. The input was
        // not consumed: the same bytes go in again and Schannel answers without a certificate.
        went_on_without_certificate = true;
        continue;
      }
      // What the call did not consume belongs to the next step (or to the data after it).
      if (in[1].BufferType == SECBUFFER_EXTRA) {
        received_.erase(0, received_.size() - in[1].cbBuffer);
      } else {
        received_.clear();
      }
      if (status == SEC_E_OK) return std::nullopt;
      if (status == SEC_I_CONTINUE_NEEDED) {
        if (received_.empty())
          if (auto err = Receive(socket)) return err;
        continue;
      }
      return TlsError("TLS handshake", status);
    }
  }

  asio::io_context& io_;
  std::chrono::steady_clock::duration timeout_;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool has_credentials_ = false;
  bool has_context_ = false;
  std::wstring target_;
  SecPkgContext_StreamSizes sizes_{};
  std::string received_;  // ciphertext not yet consumed
};

Connection::Connection(std::chrono::steady_clock::duration io_timeout)
    : socket_(io_), io_timeout_(io_timeout) {}
Connection::~Connection() = default;

void Connection::SetTimeout(std::chrono::steady_clock::duration io_timeout) {
  io_timeout_ = io_timeout;
  if (schannel_) schannel_->SetTimeout(io_timeout);
}

MaybeError Connection::Connect(const std::string& host, std::uint16_t port,
                               std::chrono::steady_clock::duration timeout) {
  return ConnectWithin(io_, socket_, host, port, timeout);
}

MaybeError Connection::StartTls(const std::string& host) {
  // Bytes that arrived before the handshake would be read as if they came through TLS.
  if (!buffer_.empty()) return Error("smtp: server sent data ahead of the TLS handshake");
  auto session = std::make_unique<Schannel>(io_, io_timeout_);
  if (auto err = session->Handshake(socket_, host)) return err;
  schannel_ = std::move(session);
  tls_ = true;
  return std::nullopt;
}

Expected<std::string> Connection::ReadLine() {
  if (!tls_) return ReadLineWithin(io_, socket_, io_timeout_, socket_, buffer_);
  for (;;) {
    std::size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) return TakeLine(buffer_, lf + 1);
    if (buffer_.size() > kMaxLine) return Error("smtp: reply line too long");
    if (auto err = schannel_->ReadMore(socket_, buffer_)) return *err;
  }
}

MaybeError Connection::Write(std::string_view bytes) {
  if (tls_) return schannel_->Write(socket_, bytes);
  return WriteWithin(io_, socket_, io_timeout_, socket_, bytes);
}

void Connection::Abort() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tarq::mail::detail
