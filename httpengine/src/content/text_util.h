// Small text helpers of the HTTP engine (text_util.cpp): URL decoding and escaping, path
// cleaning, HTML escaping, quoting for the log, header-name canonicalisation. HTTP dates are in
// time_text.h, content types in content_type.h, byte ranges in byte_range.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// The shortest equivalent of a "/"-separated path: "." and ".." resolved, doubled "/" merged,
// no trailing "/" ("" gives ".").
std::string CleanPath(std::string_view p);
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

}  // namespace tarq::http::detail
