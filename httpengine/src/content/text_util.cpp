// The engine's URL and text helpers: errno texts, percent-decoding of paths and query values,
// escaping of paths for links and Location headers, quoting for the request log and header-name
// canonicalisation. Times are in time_text.cpp, content types in content_type.cpp, byte ranges in
// byte_range.cpp.
#include "text_util.h"

#include <boost/url/pct_string_view.hpp>

#include <array>
#include <cstdio>
#include <cstring>

#include "tarq/text_codec.h"

namespace tarq::http::detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> PctDecode(std::string_view raw, bool plus_as_space) {
  auto pct = boost::urls::make_pct_string_view(raw);
  if (!pct) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = plus_as_space;
  return pct->decode(opts);
}

}  // namespace

std::string ErrnoText(int err) {
  char buf[256];
#ifdef _WIN32
  std::string text = strerror_s(buf, sizeof buf, err) == 0 ? buf : "";
#else
  // GNU strerror_r gives a pointer to the text (in buf or static).
  std::string text = strerror_r(err, buf, sizeof buf);
#endif
  if (!text.empty()) text[0] = Lower(text[0]);
  return text;
}

std::optional<std::string> DecodePath(std::string_view raw) { return PctDecode(raw, false); }

std::optional<std::string> QueryValue(std::string_view q, std::string_view name) {
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    auto key = PctDecode(k, true);
    if (!key) continue;
    auto value = PctDecode(v, true);
    if (!value) continue;
    if (*key == name) return value;
  }
  return std::nullopt;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (IsAlnum(c) || (c != 0 && std::strchr("-_.~$&+,/:;=@", c) != nullptr)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string EscapeHrefPath(std::string_view name) {
  std::string esc = EscapePath(name);
  std::string_view first = std::string_view(esc).substr(0, esc.find('/'));
  if (first.find(':') != std::string_view::npos) return "./" + esc;
  return esc;
}

void AppendQuotedText(std::string_view s, std::string& out) {
  out.push_back('"');
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {  // printable ASCII, as it is
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t len = text::DecodeUtf8(s, i, &code);
    const int cp = len == 0 ? -1 : static_cast<int>(code);
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i += 1;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp >= 0x20 && cp < 0x7F) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x80) {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          std::snprintf(buf, sizeof buf, "\\x%02x", cp);
          out += buf;
      }
    } else if (cp < 0xA0 || cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
               (cp >= 0xFFF9 && cp <= 0xFFFB)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

std::string QuoteText(std::string_view s) {
  std::string out;
  AppendQuotedText(s, out);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsToken(std::string_view s) {
  static constexpr auto kTokenChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = IsAlnum(static_cast<unsigned char>(c));
    for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~")) table[c] = true;
    return table;
  }();
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!kTokenChars[c]) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  if (!IsToken(key)) return out;
  bool upper = true;
  for (char& c : out) {
    c = upper ? Upper(c) : Lower(c);
    upper = c == '-';
  }
  return out;
}

bool IsCanonicalHeaderKey(std::string_view key) {
  bool upper = true;
  for (char c : key) {
    if (c != (upper ? Upper(c) : Lower(c))) return false;
    upper = c == '-';
  }
  return true;
}

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  std::size_t n = p.size();
  std::size_t r = 0;
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      ++r;
    } else if (p[r] == '.' && r + 1 < n && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && p[r] != '/'; ++r) out.push_back(p[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace tarq::http::detail
