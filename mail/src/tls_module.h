// The mail library's TLS module on Linux (libtarq_mail_tls.so): OpenSSL's TLS and the digests,
// loaded the first time a mail needs one of them, so that a service that has not mailed yet
// neither maps OpenSSL nor runs its start-up. The module's one exported function gives the table
// below; the module stays loaded for the life of the process. Internal to tarq_mail.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tarq/error.h"
#include "tarq/mail/https_post.h"

namespace tarq::mail::detail {

// The SMTP connection once the module has taken its socket over (see connection.h): plain until
// StartTls succeeds, TLS after.
class TlsConnection {
 public:
  virtual ~TlsConnection() = default;
  virtual MaybeError StartTls(const std::string& host) = 0;
  virtual Expected<std::string> ReadLine() = 0;
  virtual MaybeError Write(std::string_view bytes) = 0;
  virtual void Abort() = 0;
  virtual void SetTimeout(std::chrono::steady_clock::duration io_timeout) = 0;
};

struct TlsModule {
  // Takes over the connected TCP socket `fd` of address family `family` (closing it on failure
  // too); every read and write, the handshake's too, then has `io_timeout` until SetTimeout.
  Expected<std::unique_ptr<TlsConnection>> (*adopt)(int fd, int family,
                                                    std::chrono::steady_clock::duration io_timeout);
  Expected<std::array<std::uint8_t, 16>> (*hmac_md5)(std::string_view key, std::string_view data);
  bool (*random_bytes)(std::span<std::uint8_t> out);
  // One HTTPS POST (https_post.h), for the OAuth token endpoints.
  Expected<HttpsAnswer> (*post_https)(const HttpsPost& request);
};

// The module's file, looked for where the loader looks for the program's libraries (its RUNPATH
// among them), and its entry point.
inline constexpr char kTlsModuleFile[] = "libtarq_mail_tls.so";
inline constexpr char kTlsModuleEntry[] = "tarq_mail_tls_module";
using TlsModuleEntry = const TlsModule* (*)();

// The module's table, loaded on the first call, or "mail: cannot load the TLS module: <why>".
const Expected<const TlsModule*>& LoadTlsModule();

// Inside the module: its HTTPS POST (https_openssl.cpp).
Expected<HttpsAnswer> PostHttpsInModule(const HttpsPost& request);

// Inside the module: its connection over an adopted socket (connection_openssl.cpp).
Expected<std::unique_ptr<TlsConnection>> AdoptConnection(
    int fd, int family, std::chrono::steady_clock::duration io_timeout);

}  // namespace tarq::mail::detail
