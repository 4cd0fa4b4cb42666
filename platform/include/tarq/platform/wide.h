// Windows only: UTF-8 text to and from the UTF-16 of the wide-character Windows APIs, and the
// system's message texts for Windows error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarq::platform {

std::wstring Widen(std::string_view utf8);    // invalid bytes become U+FFFD
std::string Narrow(std::wstring_view utf16);  // lone surrogates become U+FFFD

// The system's message text for a Windows error code or HRESULT (FormatMessage), without its
// trailing line break; "error 0x%08X" when the system has none.
std::string SystemMessage(std::uint32_t code);

}  // namespace tarq::platform
