// Enrollment secrets of the kiosks: their form, their stored hash and a comparison whose time
// says nothing of where two texts differ.
#include "tarq/kiosk_key.h"

#include "tarq/sha256.h"

namespace tarq {

bool WellFormedKioskSecret(std::string_view text) {
  if (text.size() != kKioskSecretDigits) return false;
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

std::string KioskSecretHash(std::string_view salt, std::string_view secret) {
  std::string text;
  text.reserve(salt.size() + secret.size());
  text.append(salt).append(secret);
  const Sha256Digest digest = Sha256(text);
  return HexText(digest.data(), digest.size());
}

bool SameTextConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace tarq
