// The ODBC calls that pass text, through the wide entry points (Windows), so that texts pass
// as UTF-16 whatever the system's code page: the unsuffixed ones are the ANSI ones there.
#include <algorithm>

#include "db/odbc_text.h"
#include "tarq/text_codec.h"

namespace tarq::utils::detail {
namespace {

// Copies unit by unit, which keeps UTF-16 intact because wchar_t has 16 bits on Windows; a
// surrogate pair stays two elements.
std::wstring Wide(std::string_view utf8) {
  std::u16string u = text::Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}
// `n` counts UTF-16 units, not bytes. The cast relies on wchar_t and char16_t having the same
// width here.
std::string Utf8(const wchar_t* w, std::size_t n) {
  return text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

}  // namespace

// The wide calls take this length in characters, so w.size() is passed without multiplying by the
// unit size.
SQLRETURN DriverConnect(SQLHDBC dbc, std::string_view connection_string) {
  std::wstring w = Wide(connection_string);
  SQLSMALLINT out_length = 0;
  return SQLDriverConnectW(dbc, nullptr, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0,
                           &out_length, SQL_DRIVER_NOPROMPT);
}

SQLRETURN Prepare(SQLHSTMT stmt, std::string_view sql) {
  std::wstring w = Wide(sql);
  return SQLPrepareW(stmt, w.data(), static_cast<SQLINTEGER>(w.size()));
}

SQLRETURN DiagRecord(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT i, std::string* state,
                     std::string* message) {
  SQLWCHAR st[8] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::wstring text(1024, L'\0');
  SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, st, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
  // Both lengths are in characters and the reported one excludes the terminator: 1024 or more
  // means the message was cut, and a length of 2000 is fetched again into 2001 characters.
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
    text.assign(static_cast<std::size_t>(length) + 1, L'\0');
    rc = SQLGetDiagRecW(handle_type, handle, i, st, &native, text.data(),
                        static_cast<SQLSMALLINT>(text.size()), &length);
  }
  // Leaves state and message untouched on failure, and on SQL_NO_DATA, by which OdbcError knows
  // there are no more records.
  if (!SQL_SUCCEEDED(rc)) return rc;
  // Bounded by the buffer less its terminator, so Utf8 does not read beyond the text.
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
  *state = Utf8(st, std::char_traits<wchar_t>::length(st));
  *message = Utf8(text.data(), n);
  return rc;
}

SQLRETURN DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT i, std::string* name, SQLSMALLINT* type) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT name_length = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // The buffer size is its 256 elements; sizeof would give 512 and let the driver write past the
  // end.
  SQLRETURN rc = SQLDescribeColW(stmt, i, buffer, static_cast<SQLSMALLINT>(std::size(buffer)),
                                 &name_length, type, &size, &digits, &nullable);
  if (SQL_SUCCEEDED(rc)) *name = Utf8(buffer, std::char_traits<wchar_t>::length(buffer));
  return rc;
}

}  // namespace tarq::utils::detail
