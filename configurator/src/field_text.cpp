// Field text decoding: cut at zero, UTF-8 with U+FFFD for bad bytes, trimmed.
#include "field_text.h"

#include <cstdint>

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

char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[k])); };
  switch (len) {
    case 1:
      return b(i);
    case 2:
      return (b(i) & 0x1F) << 6 | (b(i + 1) & 0x3F);
    case 3:
      return (b(i) & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    default:
      return (b(i) & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 |
             (b(i + 3) & 0x3F);
  }
}

bool IsSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  bool truncated;
  while (begin < text.size()) {
    std::size_t len = ValidSequence(text, begin, truncated);
    if (len == 0 || !IsSpace(DecodeAt(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    std::size_t len = ValidSequence(text, start, truncated);
    if (len != end - start || !IsSpace(DecodeAt(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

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
