// Small text helpers both programs share (see strings.h).
#include "tarq/strings.h"

#include "tarq/text_codec.h"

namespace tarq {
namespace {

// The white-space character that starts at s[i]: its length, or 0 when there is none.
std::size_t SpaceAt(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  std::size_t n = text::DecodeUtf8(s, i, &cp);
  return n != 0 && IsUnicodeSpace(cp) ? n : 0;
}

// Start of the white-space character that ends just before s[end], or npos. (White space is
// at most three bytes long in UTF-8.)
std::size_t SpaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    if (SpaceAt(s, start) == len) return start;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsUnicodeSpace(char32_t c) {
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

std::string_view TrimSpace(std::string_view text) {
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
  return text.substr(begin, end - begin);
}

namespace {

// The one escaper of markup text. HTML: "&", "<" and ">" as the named references "&amp;",
// "&lt;" and "&gt;", and the two quotes as the numeric references "&#39;" and "&#34;", which
// every HTML and XML reader takes, inside or outside an attribute. XML attribute values: "&",
// "<", ">" and '"' ("&quot;"), and the control characters but tab as character references, so
// that line ends survive the parser's normalisation of attribute values.
std::string EscapeMarkup(std::string_view text, bool xml_attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        if (xml_attribute) {
          out += c;
        } else {
          out += "&#39;";
        }
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += xml_attribute ? "&quot;" : "&#34;";
        break;
      default:
        if (xml_attribute && static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

std::string EscapeHtml(std::string_view text) { return EscapeMarkup(text, false); }

std::string EscapeXmlAttribute(std::string_view value) { return EscapeMarkup(value, true); }

std::string OneBoundedLine(std::string_view text, std::size_t limit) {
  std::size_t end = text.size();
  if (end > limit) {
    end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::string out;
  out.reserve(end + 3);
  for (char c : text.substr(0, end)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  if (end < text.size()) out += "...";
  return out;
}

}  // namespace tarq
