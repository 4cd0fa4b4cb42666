// RFC 2047 encoded words, header folding and quoted-printable (see encoding.h). No library in
// reach does these three: OpenSSL and Boost stop at Base64.
#include "encoding.h"

#include <array>
#include <vector>

namespace tarq::mail::detail {
namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

constexpr std::size_t kMaxBodyLine = 76;

std::string Escaped(unsigned char c) { return {'=', kHex[c >> 4], kHex[c & 15]}; }

// Length of the UTF-8 sequence that begins with `lead` (1 for anything that is not a lead).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// One character's Q encoding: printable ASCII as is, except "=", "?" and "_"; blank as "_".
std::string QChar(unsigned char c) {
  if (c == ' ') return "_";
  if (c > ' ' && c <= '~' && c != '=' && c != '?' && c != '_') return std::string(1, c);
  return Escaped(c);
}

}  // namespace

bool NeedsEncoding(std::string_view value) {
  for (unsigned char c : value)
    if ((c < ' ' || c > '~') && c != '\t') return true;
  return false;
}

std::string EncodeHeaderValue(std::string_view value) {
  if (!NeedsEncoding(value)) return std::string(value);
  static constexpr std::string_view kOpen = "=?UTF-8?Q?";
  static constexpr std::string_view kClose = "?=";
  const std::size_t room = kMaxEncodedWord - kOpen.size() - kClose.size();
  std::string out;
  std::string word;
  auto flush = [&] {
    if (!out.empty()) out += ' ';
    out.append(kOpen).append(word).append(kClose);
    word.clear();
  };
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t n =
        std::min(SequenceLength(static_cast<unsigned char>(value[i])), value.size() - i);
    std::string encoded;
    for (std::size_t k = 0; k < n; ++k) encoded += QChar(static_cast<unsigned char>(value[i + k]));
    if (word.size() + encoded.size() > room) flush();
    word += encoded;
    i += n;
  }
  flush();
  return out;
}

std::string HeaderLine(std::string_view name, std::string_view value) {
  std::string out;
  out.append(name).append(": ");
  std::size_t line = out.size();  // characters on the current line so far
  while (!value.empty()) {
    if (value.substr(0, 2) == "\r\n") {
      // A fold the value brings along is kept (and made one if no blank follows).
      out.append("\r\n");
      value.remove_prefix(2);
      line = 0;
      if (!value.empty() && value[0] != ' ' && value[0] != '\t') {
        out.push_back(' ');
        line = 1;
      }
      continue;
    }
    const std::string_view segment = value.substr(0, value.find("\r\n"));
    std::size_t take = segment.size();
    if (!segment.empty() && line + segment.size() > kMaxHeaderLine) {
      // Fold at the last blank that keeps the line short, else at the first blank after it.
      std::size_t cut = std::string_view::npos;
      const std::size_t limit = line < kMaxHeaderLine ? kMaxHeaderLine - line : 0;
      for (std::size_t i = std::min(limit, segment.size() - 1); i >= 1; --i)
        if (segment[i] == ' ') {
          cut = i;
          break;
        }
      if (cut == std::string_view::npos) cut = segment.find(' ', 1);
      if (cut != std::string_view::npos) take = cut;
    }
    out.append(segment.substr(0, take));
    value.remove_prefix(take);
    line += take;
    if (take < segment.size()) {
      out.append("\r\n");  // the blank at `take` begins the continuation line
      line = 0;
    }
  }
  out.append("\r\n");
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  while (true) {
    std::size_t end = text.find('\n');
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(0, last ? text.size() : end);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::string> tokens;
    tokens.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const bool trailing_blank = (c == ' ' || c == '\t') && i + 1 == line.size();
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !trailing_blank))
        tokens.emplace_back(1, static_cast<char>(c));
      else
        tokens.push_back(Escaped(c));
    }
    std::size_t width = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const bool final_token = i + 1 == tokens.size();
      // A soft break needs one column for its "="; the final token may use the last column.
      const std::size_t limit = final_token ? kMaxBodyLine : kMaxBodyLine - 1;
      if (width + tokens[i].size() > limit) {
        out += "=\r\n";
        width = 0;
      }
      out += tokens[i];
      width += tokens[i].size();
    }
    if (last) break;
    out += "\r\n";
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace tarq::mail::detail
