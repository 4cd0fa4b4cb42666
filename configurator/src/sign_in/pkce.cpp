// PKCE's verifier and challenge, and the sign-in's `state` (see pkce.h).
#include "sign_in/pkce.h"

#include <random>

#include "tarq/base64.h"
#include "tarq/sha256.h"

namespace tarq::config::sign_in {
namespace {

// Turns 32 random bytes into unpadded base64url text for the verifier and for the state, hashes
// the verifier into its challenge, and compares a returned state with the sent one. The challenge
// is taken from the verifier's text, not from the bytes behind it, so the exchange needs that same
// string.
std::string RandomBytes(std::size_t count) {
  std::random_device rd;  // the kernel's random source
  std::string bytes;
  while (bytes.size() < count) {
    std::uint32_t r = rd();
    for (int k = 0; k < 4 && bytes.size() < count; ++k, r >>= 8)
      bytes += static_cast<char>(r & 0xFF);
  }
  return bytes;
}

}  // namespace

std::string Base64Url(std::string_view bytes) {
  std::string text = base64::Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string MakeCodeVerifier() { return Base64Url(RandomBytes(32)); }

std::string CodeChallengeS256(std::string_view verifier) {
  const Sha256Digest digest = Sha256(verifier);
  return Base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string MakeState() { return Base64Url(RandomBytes(32)); }

bool SameState(std::string_view sent, std::string_view received) {
  // With an empty `sent`, a redirect that carries no state would otherwise compare equal.
  if (sent.empty() || sent.size() != received.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    diff |= static_cast<unsigned char>(sent[i] ^ received[i]);
  return diff == 0;
}

}  // namespace tarq::config::sign_in
