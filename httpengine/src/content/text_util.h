// Small text helpers of the HTTP engine: URL decoding and escaping, HTML escaping, quoting
// for the log, header-name canonicalisation (text_util.cpp), HTTP dates and durations
// (time_text.cpp), content types (content_type.cpp) and byte ranges (byte_range.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/strings.h"  // EscapeHtml

namespace tarq::http::detail {

// strerror's text with a lower-case first letter, as the engine's error texts write it.
std::string ErrnoText(int err);

// Percent-decodes a request path ("+" stays "+"). Empty when an escape is malformed.
std::optional<std::string> DecodePath(std::string_view raw);
// The first value of query parameter `name` in a raw query ("a=1&b=x+y"), decoded with "+" as a
// blank; pairs with a malformed escape or a ";" are skipped. Empty optional when absent.
std::optional<std::string> QueryValue(std::string_view raw_query, std::string_view name);
// A file name written as a relative URL path: escaped where needed, and with "./" before a first
// segment that holds a ":" (so that it cannot read as a scheme).
std::string EscapeHrefPath(std::string_view name);
// Percent-escapes a decoded path for a Location header.
std::string EscapePath(std::string_view path);
// `s` in double quotes with backslash escapes for quotes, backslashes, control characters and
// bytes that are not UTF-8 ("\x01", "\n", "\xff"), as the request log writes paths.
std::string QuoteText(std::string_view s);
void AppendQuotedText(std::string_view s, std::string& out);
// A non-empty run of the characters a header name may hold (letters, digits, "!#$%&'*+-.^_`|~").
bool IsToken(std::string_view s);
// "content-type" -> "Content-Type": each word capitalised, the rest lower case. A key that is not
// a token stays as it is.
std::string CanonicalHeaderKey(std::string_view key);
// Whether CanonicalHeaderKey would give `key`, a token, back unchanged.
bool IsCanonicalHeaderKey(std::string_view key);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHttpDate(std::time_t t);
// Reads the three date forms of HTTP/1.1 (RFC 1123, RFC 850, asctime).
std::optional<std::time_t> ParseHttpDate(std::string_view s);
// "2006/01/02 - 15:04:05" in local time.
std::string LogTimestamp(std::chrono::system_clock::time_point t);
// A duration as the request log writes it: "512ns", "1.5µs", "12.345678ms", "2.5s", "1m3s".
std::string FormatDuration(std::chrono::nanoseconds d);

// The content type for a file name's extension, or "" when unknown.
std::string ContentTypeByExtension(std::string_view file_name);
// The content type sniffed from the first 512 bytes (a subset of the WHATWG MIME sniffing rules).
std::string DetectContentType(std::string_view data);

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
