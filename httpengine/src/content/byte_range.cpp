// Byte ranges of a file answer: the Range header read against the content's size, and the
// Content-Range text of one range.
#include "byte_range.h"

#include <limits>

namespace tarq::http::detail {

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
