#include "text_util.h"

#include <boost/url/pct_string_view.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarq::http::detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlnum(unsigned char c) {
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
  // GNU strerror_r gives a pointer to the text (in buf or static).
  std::string text = strerror_r(err, buf, sizeof buf);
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

namespace {

// Decodes one UTF-8 sequence at s[i]; gives the code point and its length, or -1 when invalid.
int DecodeUtf8(std::string_view s, std::size_t i, std::size_t* len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  int n = 0;
  int cp = 0;
  int min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + static_cast<std::size_t>(n) >= s.size()) return -1;
  for (int k = 1; k <= n; ++k) {
    unsigned char cc = b(i + k);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *len = static_cast<std::size_t>(n) + 1;
  return cp;
}

}  // namespace

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    int cp = DecodeUtf8(s, i, &len);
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
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view key) {
  for (unsigned char c : key) {
    // Only header names made of token characters are canonicalised.
    if (c == 0 || !(IsAlnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr)) {
      return std::string(key);
    }
  }
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    c = upper ? Upper(c) : Lower(c);
    upper = c == '-';
  }
  return out;
}

namespace {

constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  bool Literal(std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  }
  bool Digits(int min_n, int max_n, int* v) {
    int n = 0;
    int value = 0;
    while (n < max_n && i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i, ++n;
    }
    if (n < min_n) return false;
    *v = value;
    return true;
  }
  template <std::size_t N>
  bool Name(const std::array<const char*, N>& names, int* index) {
    for (std::size_t k = 0; k < N; ++k) {
      std::string_view name = names[k];
      if (i + name.size() <= s.size() && EqualsIgnoreCase(s.substr(i, name.size()), name)) {
        i += name.size();
        *index = static_cast<int>(k);
        return true;
      }
    }
    return false;
  }
  bool Clock(int* h, int* m, int* sec) {
    return Digits(1, 2, h) && Literal(":") && Digits(2, 2, m) && Literal(":") && Digits(2, 2, sec);
  }
  bool Zone() {
    std::size_t start = i;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') ++i;
    return i - start >= 3;
  }
  bool AtEnd() const { return i == s.size(); }
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<std::time_t> MakeTime(int year, int month, int day, int h, int m, int s) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11 || day < 1 || h > 23 || m > 59 || s > 59) return std::nullopt;
  int mdays = kDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
  if (day > mdays) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return timegm(&tm);
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kShortDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  int wd, day, mon, year, h, m, s;
  {  // RFC 1123: "Mon, 02 Jan 2006 15:04:05 GMT"
    Scanner sc{text};
    if (sc.Name(kShortDays, &wd) && sc.Literal(", ") && sc.Digits(2, 2, &day) && sc.Literal(" ") &&
        sc.Name(kMonths, &mon) && sc.Literal(" ") && sc.Digits(4, 4, &year) && sc.Literal(" ") &&
        sc.Clock(&h, &m, &s) && sc.Literal(" GMT") && sc.AtEnd()) {
      return MakeTime(year, mon, day, h, m, s);
    }
  }
  {  // RFC 850: "Monday, 02-Jan-06 15:04:05 MST"
    Scanner sc{text};
    if (sc.Name(kLongDays, &wd) && sc.Literal(", ") && sc.Digits(2, 2, &day) && sc.Literal("-") &&
        sc.Name(kMonths, &mon) && sc.Literal("-") && sc.Digits(2, 2, &year) && sc.Literal(" ") &&
        sc.Clock(&h, &m, &s) && sc.Literal(" ") && sc.Zone() && sc.AtEnd()) {
      year += year >= 69 ? 1900 : 2000;
      return MakeTime(year, mon, day, h, m, s);
    }
  }
  {  // asctime: "Mon Jan _2 15:04:05 2006"
    Scanner sc{text};
    if (sc.Name(kShortDays, &wd) && sc.Literal(" ") && sc.Name(kMonths, &mon) && sc.Literal(" ")) {
      sc.Literal(" ");
      if (sc.Digits(1, 2, &day) && sc.Literal(" ") && sc.Clock(&h, &m, &s) && sc.Literal(" ") &&
          sc.Digits(4, 4, &year) && sc.AtEnd()) {
        return MakeTime(year, mon, day, h, m, s);
      }
    }
  }
  return std::nullopt;
}

std::string LogTimestamp(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d - %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// Integer part, then the fraction of `prec` digits without its trailing zeros.
std::string Frac(std::uint64_t v, int prec) {
  std::uint64_t div = 1;
  for (int k = 0; k < prec; ++k) div *= 10;
  std::string out = std::to_string(v / div);
  std::string frac = std::to_string(v % div);
  frac.insert(0, static_cast<std::size_t>(prec) - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t v = d.count();
  if (v == 0) return "0s";
  bool neg = v < 0;
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::string out;
  if (u < 1000000000ULL) {
    if (u < 1000) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000) {
      out = Frac(u, 3) + "\xC2\xB5s";
    } else {
      out = Frac(u, 6) + "ms";
    }
  } else {
    std::uint64_t secs = u / 1000000000ULL;
    std::string sec_text = Frac(secs % 60 * 1000000000ULL + u % 1000000000ULL, 9) + "s";
    std::uint64_t mins = secs / 60;
    if (mins > 0) {
      std::uint64_t hours = mins / 60;
      out = (hours > 0 ? std::to_string(hours) + "h" : "") + std::to_string(mins % 60) + "m";
    }
    out += sec_text;
  }
  return neg ? "-" + out : out;
}

std::string ContentTypeByExtension(std::string_view file_name) {
  std::size_t slash = file_name.find_last_of('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::size_t dot = file_name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(file_name.substr(dot));
  for (char& c : ext) c = Lower(c);
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".eot", "application/vnd.ms-fontobject"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "";
}

namespace {

bool IsSniffSpace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

bool StartsWith(std::string_view data, std::string_view sig) {
  return data.substr(0, sig.size()) == sig;
}

// Matches `pat` under `mask` byte by byte.
bool Masked(std::string_view data, std::string_view mask, std::string_view pat) {
  if (data.size() < mask.size()) return false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pat[i])) {
      return false;
    }
  }
  return true;
}

bool HtmlSig(std::string_view data, std::string_view sig) {
  if (data.size() < sig.size() + 1) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    unsigned char db = static_cast<unsigned char>(data[i]);
    unsigned char b = static_cast<unsigned char>(sig[i]);
    if (b >= 'A' && b <= 'Z') db &= 0xDF;
    if (b != db) return false;
  }
  char next = data[sig.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  using namespace std::string_view_literals;
  if (data.size() > 512) data = data.substr(0, 512);
  std::size_t ws = 0;
  while (ws < data.size() && IsSniffSpace(static_cast<unsigned char>(data[ws]))) ++ws;
  std::string_view trimmed = data.substr(ws);
  for (std::string_view sig : {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv,
                               "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv, "<A"sv, "<STYLE"sv,
                               "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv}) {
    if (HtmlSig(trimmed, sig)) return "text/html; charset=utf-8";
  }
  if (StartsWith(trimmed, "<?xml")) return "text/xml; charset=utf-8";
  if (StartsWith(data, "%PDF-")) return "application/pdf";
  if (StartsWith(data, "%!PS-Adobe-")) return "application/postscript";
  if (Masked(data, "\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv)) {
    return "text/plain; charset=utf-16be";
  }
  if (Masked(data, "\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv)) {
    return "text/plain; charset=utf-16le";
  }
  if (Masked(data, "\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv)) return "text/plain; charset=utf-8";
  if (StartsWith(data, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (StartsWith(data, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (StartsWith(data, "BM")) return "image/bmp";
  if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a")) return "image/gif";
  if (Masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WEBPVP"sv)) {
    return "image/webp";
  }
  if (StartsWith(data, "\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (StartsWith(data, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (StartsWith(data, "OggS\x00"sv)) return "application/ogg";
  if (Masked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
             "RIFF\x00\x00\x00\x00WAVE"sv)) {
    return "audio/wave";
  }
  if (StartsWith(data, "ID3")) return "audio/mpeg";
  if (StartsWith(data, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (data.size() >= 12 && data.substr(4, 4) == "ftyp") {
    std::uint32_t box = (static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 24) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(data[1])) << 16) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(data[2])) << 8) |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(data[3]));
    if (box % 4 == 0 && data.size() >= box) {
      for (std::size_t st = 8; st + 3 <= box; st += 4) {
        if (st == 12) continue;
        if (data.substr(st, 3) == "mp4") return "video/mp4";
      }
    }
  }
  if (StartsWith(data, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (StartsWith(data, "OTTO")) return "font/otf";
  if (StartsWith(data, "ttcf")) return "font/collection";
  if (StartsWith(data, "wOFF")) return "font/woff";
  if (StartsWith(data, "wOF2")) return "font/woff2";
  if (StartsWith(data, "\x1F\x8B\x08"sv)) return "application/x-gzip";
  if (StartsWith(data, "PK\x03\x04"sv)) return "application/zip";
  if (StartsWith(data, "Rar!\x1A\x07\x00"sv) || StartsWith(data, "Rar!\x1A\x07\x01\x00"sv)) {
    return "application/x-rar-compressed";
  }
  if (StartsWith(data, "\x00\x61\x73\x6D"sv)) return "application/wasm";
  for (unsigned char b : trimmed) {
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

std::string ByteRange::ContentRange(std::int64_t size) const {
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
         std::to_string(size);
}

namespace {

std::string_view TrimSpace(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// A signed 64-bit decimal: optional sign, decimal digits, no overflow.
bool ParseInt64(std::string_view s, std::int64_t* out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0)) {
      return false;
    }
  }
  *out = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace

RangeParse ParseRange(std::string_view s, std::int64_t size, std::vector<ByteRange>* out) {
  out->clear();
  if (s.empty()) return RangeParse::kOk;
  constexpr std::string_view kPrefix = "bytes=";
  if (s.substr(0, kPrefix.size()) != kPrefix) return RangeParse::kInvalid;
  s.remove_prefix(kPrefix.size());
  bool no_overlap = false;
  while (true) {
    std::size_t comma = s.find(',');
    std::string_view ra = TrimSpace(s.substr(0, comma));
    if (!ra.empty()) {
      std::size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeParse::kInvalid;
      std::string_view start = TrimSpace(ra.substr(0, dash));
      std::string_view end = TrimSpace(ra.substr(dash + 1));
      ByteRange r;
      bool skip = false;
      if (start.empty()) {
        std::int64_t i = 0;
        if (end.empty() || end[0] == '-' || !ParseInt64(end, &i) || i < 0) {
          return RangeParse::kInvalid;
        }
        if (i > size) i = size;
        r.start = size - i;
        r.length = size - r.start;
      } else {
        std::int64_t i = 0;
        if (!ParseInt64(start, &i) || i < 0) return RangeParse::kInvalid;
        if (i >= size) {
          no_overlap = true;
          skip = true;
        } else {
          r.start = i;
          if (end.empty()) {
            r.length = size - r.start;
          } else {
            std::int64_t e = 0;
            if (!ParseInt64(end, &e) || r.start > e) return RangeParse::kInvalid;
            if (e >= size) e = size - 1;
            r.length = e - r.start + 1;
          }
        }
      }
      if (!skip) out->push_back(r);
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (no_overlap && out->empty()) return RangeParse::kNoOverlap;
  return RangeParse::kOk;
}

}  // namespace tarq::http::detail
