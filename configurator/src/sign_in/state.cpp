// The sign-in's `state` (see state.h).
#include "sign_in/state.h"

#include <array>
#include <cstdint>

#include "tarq/base64.h"
#include "tarq/platform/random.h"

namespace tarq::config::sign_in {

// Makes a sign-in's random state as URL-ready text and compares it with what a redirect brings
// back. A failure of the random source goes to the caller in place of a state.
std::string Base64Url(std::string_view bytes) {
  std::string text = base64::Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

Expected<std::string> MakeState() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto err = platform::RandomBytes(bytes)) return *err;
  return Base64Url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool SameState(std::string_view sent, std::string_view received) {
  if (sent.empty() || sent.size() != received.size()) return false;
  // Differences gather here without an early exit, so the time taken does not show where the first
  // one is.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    diff |= static_cast<unsigned char>(sent[i] ^ received[i]);
  return diff == 0;
}

}  // namespace tarq::config::sign_in
