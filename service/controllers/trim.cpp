// Trimming of the texts the database delivers.
#include "controllers/trim.h"

namespace tarq::controllers {
namespace {

bool IsSpaceCode(unsigned c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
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

// The white-space character that starts at s[i], or 0 bytes when there is none.
std::size_t SpaceAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = b(i);
  if (c < 0x80) return IsSpaceCode(c) ? 1 : 0;
  if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
  if ((c == 0xE1 || c == 0xE2 || c == 0xE3) && i + 2 < s.size() && (b(i + 1) & 0xC0) == 0x80 &&
      (b(i + 2) & 0xC0) == 0x80) {
    unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return IsSpaceCode(cp) ? 3 : 0;
  }
  return 0;
}

// Start of the white-space character that ends just before s[end], or npos.
std::size_t SpaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    if (SpaceAt(s, start) == len) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = SpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = SpaceBefore(text, end);
    if (start == std::string_view::npos || start < begin) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tarq::controllers
