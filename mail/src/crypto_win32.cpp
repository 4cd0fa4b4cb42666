// HMAC-MD5 and random bytes through Windows' CNG (see crypto.h).
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <optional>

#include "crypto.h"

namespace tarq::mail::detail {

Expected<std::array<std::uint8_t, 16>> HmacMd5(std::string_view key, std::string_view data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
    return NoHmacMd5();
  std::optional<std::array<std::uint8_t, 16>> result;
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* key_bytes = reinterpret_cast<UCHAR*>(const_cast<char*>(key.data()));
  auto* data_bytes = reinterpret_cast<UCHAR*>(const_cast<char*>(data.data()));
  std::array<std::uint8_t, 16> digest{};
  if (BCryptCreateHash(alg, &hash, nullptr, 0, key_bytes, static_cast<ULONG>(key.size()), 0) >= 0) {
    if (BCryptHashData(hash, data_bytes, static_cast<ULONG>(data.size()), 0) >= 0 &&
        BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0)
      result = digest;
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  if (!result) return NoHmacMd5();
  return *result;
}

bool RandomBytes(std::span<std::uint8_t> out) {
  return BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace tarq::mail::detail
