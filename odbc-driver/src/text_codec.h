// Text conversions at the ODBC boundary: the W functions speak UTF-16; statements and values
// reach the tables in their single-byte code page (Windows-1252), and file paths and messages
// are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tarq::odbc {

std::u16string Utf8ToUtf16(std::string_view utf8);  // invalid bytes become U+FFFD
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view utf16);  // unmappable characters become "?"

}  // namespace tarq::odbc
