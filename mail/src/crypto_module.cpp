// HMAC-MD5 and random bytes on Linux (see crypto.h): OpenSSL's, through the TLS module.
#include "crypto.h"
#include "tls_module.h"

namespace tarq::mail::detail {

Expected<std::array<std::uint8_t, 16>> HmacMd5(std::string_view key, std::string_view data) {
  const Expected<const TlsModule*>& module = LoadTlsModule();
  if (!module) return module.error();
  return (*module)->hmac_md5(key, data);
}

bool RandomBytes(std::span<std::uint8_t> out) {
  const Expected<const TlsModule*>& module = LoadTlsModule();
  return module && (*module)->random_bytes(out);
}

}  // namespace tarq::mail::detail
