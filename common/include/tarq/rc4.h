// The RC4 stream cipher as published (key scheduling over the whole key, nothing dropped),
// and the protection of the SMTP password in config.json: RC4 under the password key, then Base64.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq {

// Enciphering and deciphering are the same operation. The key holds 1 to 256 bytes.
std::string Rc4(std::string_view key, std::string_view data);

// "" stays "". Otherwise Base64(RC4(key, clear)).
std::string ProtectPassword(std::string_view clear, std::string_view key);

// "" stays "". A text that is not Base64 fails with the decoder's text.
Expected<std::string> RevealPassword(std::string_view stored, std::string_view key);

}  // namespace tarq
