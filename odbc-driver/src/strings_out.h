// Writing driver texts into the caller's buffers, ANSI or UTF-16, with truncation reported
// as SQLSTATE 01004.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <string_view>

#include "handles.h"
#include "tarq/text_codec.h"

namespace tarq::odbc {

using text::Utf8ToUtf16;

enum class Units { kChars, kBytes };

// Copies `text` (UTF-8) into `buffer` of `capacity` (in `units`), NUL-terminated; stores the
// full length in `length` when given. UTF-16 when `wide`.
template <class LengthT>
SQLRETURN PutText(Handle& h, std::string_view text, SQLPOINTER buffer, SQLLEN capacity,
                  LengthT* length, bool wide, Units units) {
  if (wide) {
    const std::u16string w = Utf8ToUtf16(text);
    const std::size_t unit = units == Units::kBytes ? 2 : 1;
    if (length) *length = static_cast<LengthT>(w.size() * unit);
    if (!buffer) return SQL_SUCCESS;
    const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) / unit : 0;
    if (room == 0)
      return w.empty() ? SQL_SUCCESS : h.Warning("01004", "String data, right truncated.");
    const std::size_t n = std::min(w.size(), room - 1);
    std::memcpy(buffer, w.data(), n * 2);
    static_cast<char16_t*>(buffer)[n] = 0;
    return n < w.size() ? h.Warning("01004", "String data, right truncated.") : SQL_SUCCESS;
  }
  if (length) *length = static_cast<LengthT>(text.size());
  if (!buffer) return SQL_SUCCESS;
  if (capacity <= 0)
    return text.empty() ? SQL_SUCCESS : h.Warning("01004", "String data, right truncated.");
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), n);
  static_cast<char*>(buffer)[n] = 0;
  return n < text.size() ? h.Warning("01004", "String data, right truncated.") : SQL_SUCCESS;
}

// An input string of the ANSI functions: SQL_NTS or a length.
inline std::string InText(const SQLCHAR* s, SQLINTEGER length) {
  if (!s) return {};
  if (length == SQL_NTS) return reinterpret_cast<const char*>(s);
  return std::string(reinterpret_cast<const char*>(s),
                     static_cast<std::size_t>(std::max<SQLINTEGER>(0, length)));
}

// An input string of the W functions, as UTF-16.
inline std::u16string InWide(const SQLWCHAR* s, SQLINTEGER length) {
  if (!s) return {};
  const auto* p = reinterpret_cast<const char16_t*>(s);
  if (length == SQL_NTS) return std::u16string(p);
  return std::u16string(p, static_cast<std::size_t>(std::max<SQLINTEGER>(0, length)));
}

}  // namespace tarq::odbc
