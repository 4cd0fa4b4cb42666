// The connection's TLS stream on Windows (see tls_stream.h): Schannel (SSPI), over the
// connection's own socket. The server's certificate is checked by Schannel against the system's
// trusted roots and the host name. No client certificate is offered: a server that asks for one
// gets none and decides.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <vector>

#include "tarq/text_codec.h"
#include "tcp_stream.h"
#include "tls_stream.h"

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

// The Schannel session: credentials, the security context and the ciphertext received but not
// yet decrypted.
class SchannelStream final : public TlsStream {
 public:
  SchannelStream(asio::io_context& io, tcp::socket& socket) : io_(io), socket_(socket) {}
  ~SchannelStream() override {
    if (has_context_) DeleteSecurityContext(&context_);
    if (has_credentials_) FreeCredentialsHandle(&credentials_);
  }
  SchannelStream(const SchannelStream&) = delete;
  SchannelStream& operator=(const SchannelStream&) = delete;

  MaybeError Handshake(const std::string& host, Deadline deadline) override {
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
    if (auto err = Negotiate(/*initial=*/true, deadline)) return err;
    status = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK) return TlsError("TLS stream sizes", status);
    return std::nullopt;
  }

  MaybeError Write(std::string_view bytes, Deadline deadline) override {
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
      const std::size_t size = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
      if (auto err = Send(std::string_view(record.data(), size), "write", deadline)) return err;
      bytes.remove_prefix(n);
    }
    return std::nullopt;
  }

  // Decrypts one more record into `plain`.
  MaybeError ReadSome(std::string& plain, Deadline deadline) override {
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
            if (auto err = Negotiate(/*initial=*/false, deadline)) return err;
          }
          return std::nullopt;
        }
        if (status != SEC_E_INCOMPLETE_MESSAGE) return TlsError("TLS decrypt", status);
      }
      if (auto err = Receive(deadline)) return err;
    }
  }

  void Abort() override {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // Appends what the server sends next to the bytes received and not yet consumed.
  MaybeError Receive(Deadline deadline) {
    return ReadSomeWithin(io_, socket_, deadline, socket_, received_);
  }

  MaybeError Send(std::string_view bytes, std::string_view what, Deadline deadline) {
    return WriteWithin(io_, socket_, deadline, socket_, bytes, what);
  }

  // Runs the handshake (or a post-handshake exchange) until the context is complete.
  MaybeError Negotiate(bool initial, Deadline deadline) {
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
        MaybeError sent =
            Send(std::string_view(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer),
                 "TLS handshake", deadline);
        FreeContextBuffer(out[0].pvBuffer);
        if (sent) return sent;
      }
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        // A message only partly received: keep every byte and add what comes next.
        if (auto err = Receive(deadline)) return err;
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
          if (auto err = Receive(deadline)) return err;
        continue;
      }
      return TlsError("TLS handshake", status);
    }
  }

  asio::io_context& io_;
  tcp::socket& socket_;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool has_credentials_ = false;
  bool has_context_ = false;
  std::wstring target_;
  SecPkgContext_StreamSizes sizes_{};
  std::string received_;  // ciphertext not yet consumed
};

}  // namespace

Expected<std::unique_ptr<TlsStream>> OpenTlsStream(asio::io_context& io, tcp::socket& socket) {
  return std::unique_ptr<TlsStream>(std::make_unique<SchannelStream>(io, socket));
}

}  // namespace tarq::mail::detail
