// Text encodings of the MIME composer: RFC 2047 encoded words, header folding, and
// quoted-printable bodies (RFC 2045). Internal to tarq_mail.
#pragma once

#include <string>
#include <string_view>

namespace tarq::mail::detail {

// Header lines stay within this many characters where a blank allows a fold.
inline constexpr std::size_t kMaxHeaderLine = 76;
// An encoded word is never longer than this (RFC 2047).
inline constexpr std::size_t kMaxEncodedWord = 75;

// True when the value holds a byte outside printable ASCII other than the tab.
bool NeedsEncoding(std::string_view value);

// The value as RFC 2047 Q encoded words in UTF-8, blank-separated, each at most 75 characters;
// a UTF-8 sequence is never split between two words. A value that needs no encoding comes back
// unchanged.
std::string EncodeHeaderValue(std::string_view value);

// "Name: value" followed by CRLF, folded (CRLF before a blank) so that lines stay within 76
// characters wherever the value has a blank to fold at. The value's own "\r\n " folds are kept.
std::string HeaderLine(std::string_view name, std::string_view value);

// Quoted-printable with CRLF line ends and lines of at most 76 characters. "\n" and "\r\n" in
// the text are line breaks; trailing blanks and tabs of a line are encoded.
std::string EncodeQuotedPrintable(std::string_view text);

}  // namespace tarq::mail::detail
