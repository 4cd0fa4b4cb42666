// The byte ranges of a Range header (byte_range.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::http::detail {

struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::string ContentRange(std::int64_t size) const;  // "bytes 0-9/100"
};
enum class RangeParse { kOk, kInvalid, kNoOverlap };
// Parses a Range header ("bytes=0-9,20-") against a content size. kOk with no ranges when the
// header is empty.
RangeParse ParseRange(std::string_view header, std::int64_t size, std::vector<ByteRange>* out);

}  // namespace tarq::http::detail
