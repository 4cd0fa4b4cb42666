// The diagnostic records of a handle as SQLGetDiagRec and SQLGetDiagField hand them out:
// the SQLSTATE, the message and the header fields of the list.
#include <cstring>
#include <string>

#include "driver_calls.h"
#include "strings_out.h"

namespace tarq::odbc {

SQLRETURN DoGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLPOINTER state,
                       SQLINTEGER* native, SQLPOINTER message, SQLSMALLINT capacity,
                       SQLSMALLINT* length, bool wide) {
  auto* h = static_cast<Handle*>(handle);
  if (!h || h->type != type) return SQL_INVALID_HANDLE;
  if (number < 1) return SQL_ERROR;
  if (static_cast<std::size_t>(number) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[number - 1];
  if (state) {
    if (wide) {
      const std::u16string w = Utf8ToUtf16(d.state);
      std::memcpy(state, w.data(), w.size() * 2);
      static_cast<char16_t*>(state)[w.size()] = 0;
    } else {
      std::memcpy(state, d.state.c_str(), d.state.size() + 1);
    }
  }
  if (native) *native = 0;
  // Truncation of a diagnostic adds no diagnostic of its own.
  Handle scratch(type);
  return PutText(scratch, d.message, message, capacity, length, wide, Units::kChars);
}

SQLRETURN DoGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                         SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide) {
  auto* h = static_cast<Handle*>(handle);
  if (!h || h->type != type) return SQL_INVALID_HANDLE;
  Handle scratch(type);
  if (number == 0) {
    switch (field) {
      case SQL_DIAG_NUMBER: {
        const SQLINTEGER n = static_cast<SQLINTEGER>(h->diags.size());
        if (value) std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_RETURNCODE: {
        const SQLRETURN rc = h->diags.empty() ? SQL_SUCCESS : SQL_ERROR;
        if (value) std::memcpy(value, &rc, sizeof rc);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_ROW_COUNT:
      case SQL_DIAG_CURSOR_ROW_COUNT: {
        const SQLLEN n = -1;
        if (value) std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_DYNAMIC_FUNCTION:
        return PutText(scratch, "SELECT CURSOR", value, capacity, length, wide, Units::kBytes);
      default:
        return SQL_ERROR;
    }
  }
  if (number < 1 || static_cast<std::size_t>(number) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[number - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return PutText(scratch, d.state, value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_MESSAGE_TEXT:
      return PutText(scratch, d.message, value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return PutText(scratch, d.state.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075", value,
                     capacity, length, wide, Units::kBytes);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return PutText(scratch, "", value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_NATIVE: {
      const SQLINTEGER n = 0;
      if (value) std::memcpy(value, &n, sizeof n);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_ROW_NUMBER: {
      const SQLLEN n = -1;  // SQL_NO_COLUMN_NUMBER / SQL_NO_ROW_NUMBER
      if (value)
        std::memcpy(value, &n, field == SQL_DIAG_COLUMN_NUMBER ? sizeof(SQLINTEGER) : sizeof n);
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

}  // namespace tarq::odbc
