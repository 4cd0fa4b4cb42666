// Field text decoding: cut at zero, UTF-8 with U+FFFD for bad bytes, trimmed.
#include "field_text.h"

#include <cstdint>

#include "tarq/strings.h"

namespace tarq::config {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at s[i], 0 when none starts there. `truncated` tells that the
// bytes up to the end are a valid beginning of a sequence that the end cuts short.
std::size_t ValidSequence(std::string_view s, std::size_t i, bool& truncated) {
  truncated = false;
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      truncated = true;
      return 0;
    }
    std::uint8_t x = b(i + k);
    bool ok = k == 1 ? (x >= lo && x <= hi) : (x >= 0x80 && x <= 0xBF);
    if (!ok) return 0;
  }
  return len;
}

}  // namespace

std::string FieldText(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    bool truncated;
    std::size_t len = ValidSequence(raw, i, truncated);
    if (len > 0) {
      out.append(raw.substr(i, len));
      i += len;
    } else if (truncated) {
      out += kReplacement;  // an unfinished sequence at the end: one replacement
      break;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return std::string(TrimSpace(out));
}

}  // namespace tarq::config
