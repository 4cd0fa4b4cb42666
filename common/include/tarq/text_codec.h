// Text encodings the system meets: UTF-8 (its own texts), UTF-16 (ODBC's wide calls) and
// Windows-1252 (the ERP's tables). Hand-written: iconv would add global state and per-call
// handles for a few small, fixed mappings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarq::text {

// The valid UTF-8 character that starts at s[i]: its length, with its code point in *cp; 0
// when the byte there starts none (a surrogate, an overlong form or a cut sequence).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* cp);
void AppendUtf8(std::string& out, char32_t cp);

std::u16string Utf8ToUtf16(std::string_view utf8);   // invalid bytes become U+FFFD
std::string Utf16ToUtf8(std::u16string_view utf16);  // lone surrogates become U+FFFD

// Bytes the code page leaves undefined become U+FFFD; characters it cannot hold become "?".
std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view utf16);
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);  // invalid UTF-8 bytes become "?"

}  // namespace tarq::text
