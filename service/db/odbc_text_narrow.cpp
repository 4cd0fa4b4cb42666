// The ODBC calls that pass text, through unixODBC's unsuffixed entry points: texts pass as the
// UTF-8 bytes they are.
#include <algorithm>

#include "db/odbc_text.h"

namespace tarq::utils::detail {

// The copy provides the non-const buffer the call's signature asks for. The completed connection
// string is not requested, hence the null output buffer.
SQLRETURN DriverConnect(SQLHDBC dbc, std::string_view connection_string) {
  std::string text(connection_string);
  SQLSMALLINT out_length = 0;
  return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &out_length,
                          SQL_DRIVER_NOPROMPT);
}

// A string_view need not end in a null, so the length is passed explicitly.
SQLRETURN Prepare(SQLHSTMT stmt, std::string_view sql) {
  std::string text(sql);
  return SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                    static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN DiagRecord(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT i, std::string* state,
                     std::string* message) {
  SQLCHAR st[8] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::string text(1024, '\0');
  SQLRETURN rc =
      SQLGetDiagRec(handle_type, handle, i, st, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                    static_cast<SQLSMALLINT>(text.size()), &length);
  // The reported length leaves out the terminator, so 1023 bytes just fit in 1024, while a length
  // of 1500 leads to a second call with 1501. Reading a record does not remove it, so the same `i`
  // can be asked for again.
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    rc = SQLGetDiagRec(handle_type, handle, i, st, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), &length);
  }
  // SQL_NO_DATA past the last record leaves this way too, which is what ends the loop in
  // OdbcError.
  if (!SQL_SUCCEEDED(rc)) return rc;
  // Cuts off the unused tail and the terminator; the bounds keep a negative or oversized length
  // within the buffer.
  text.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                    text.size() - 1));
  *state = reinterpret_cast<char*>(st);
  *message = std::move(text);
  return rc;
}

SQLRETURN DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT i, std::string* name, SQLSMALLINT* type) {
  SQLCHAR buffer[256] = {};
  SQLSMALLINT name_length = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  SQLRETURN rc =
      SQLDescribeCol(stmt, i, buffer, sizeof buffer, &name_length, type, &size, &digits, &nullable);
  // Copied up to the terminator, and only on success: otherwise the caller's name is left as it
  // was.
  if (SQL_SUCCEEDED(rc)) *name = reinterpret_cast<char*>(buffer);
  return rc;
}

}  // namespace tarq::utils::detail
