// Standard Base64 (RFC 4648: "+" and "/", padded with "=").
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::base64 {

std::string Encode(std::string_view bytes);

// Strict decoding: any fault fails with a text naming the offending input offset.
Expected<std::string> Decode(std::string_view text);

// Lenient decoding for invoice files: line breaks are skipped, and at the first fault the
// bytes decoded before it are kept. `fault` (when given) learns whether a fault was met.
std::string DecodeLenient(std::string_view text, bool* fault = nullptr);

}  // namespace tarq::base64
