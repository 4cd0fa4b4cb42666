// RC4 as published, and the SMTP password's protection in config.json. RC4 is written here:
// OpenSSL 3 moved it to the legacy provider, which a stock machine does not load.
#include "tarq/rc4.h"

#include <array>
#include <utility>

#include "tarq/base64.h"

namespace tarq {

std::string Rc4(std::string_view key, std::string_view data) {
  std::array<unsigned char, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  if (!key.empty()) {
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
      j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
      std::swap(s[i], s[j]);
    }
  }
  std::string out(data);
  unsigned i = 0, j = 0;
  for (auto& c : out) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

std::string ProtectPassword(std::string_view clear, std::string_view key) {
  if (clear.empty()) return {};
  return base64::Encode(Rc4(key, clear));
}

Expected<std::string> RevealPassword(std::string_view stored, std::string_view key) {
  if (stored.empty()) return std::string();
  auto bytes = base64::Decode(stored);
  if (!bytes) return bytes.error();
  return Rc4(key, *bytes);
}

}  // namespace tarq
