// Statement attributes of a read-only, forward-only driver that fetches one row at a time:
// what may be set, what is answered, and what is refused or changed with a warning.
#include <cstring>

#include "driver_calls.h"

namespace tarq::odbc {

SQLRETURN DoSetStmtAttr(Stmt* st, SQLINTEGER attribute, SQLPOINTER value) {
  const auto v = reinterpret_cast<SQLULEN>(value);
  switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
      if (v != SQL_CURSOR_FORWARD_ONLY)
        return st->Warning("01S02", "Option value changed: cursors are forward-only.");
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (v != SQL_CONCUR_READ_ONLY)
        return st->Warning("01S02", "Option value changed: cursors are read-only.");
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      if (v == 0) return st->Error("HY024", "Invalid attribute value: a row array of 0 rows.");
      if (v != 1)
        return st->Error("HYC00",
                         "Optional feature not implemented: rows are fetched one at a "
                         "time (SQL_ATTR_ROW_ARRAY_SIZE 1).");
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      st->rows_fetched = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      st->row_status = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      st->bind_offset = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE:
      return SQL_SUCCESS;  // with one row a time, row-wise and column-wise binding agree
    case SQL_ATTR_MAX_ROWS:
      if (v != 0) return st->Warning("01S02", "Option value changed: every row is returned.");
      return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
      if (v != SQL_UB_OFF) return st->Warning("01S02", "Option value changed: no bookmarks.");
      return SQL_SUCCESS;
    default:
      return SQL_SUCCESS;
  }
}

SQLRETURN DoGetStmtAttr(Stmt* st, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  SQLULEN v = 0;
  switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
      v = SQL_CURSOR_FORWARD_ONLY;
      break;
    case SQL_ATTR_CONCURRENCY:
      v = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      v = 1;
      break;
    case SQL_ATTR_ROW_BIND_TYPE:
      v = SQL_BIND_BY_COLUMN;
      break;
    case SQL_ATTR_USE_BOOKMARKS:
      v = SQL_UB_OFF;
      break;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      v = SQL_NONSCROLLABLE;
      break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      v = SQL_INSENSITIVE;
      break;
    case SQL_ATTR_ROW_NUMBER:
      v = st->row_number;
      break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      v = reinterpret_cast<SQLULEN>(st->rows_fetched);
      break;
    case SQL_ATTR_ROW_STATUS_PTR:
      v = reinterpret_cast<SQLULEN>(st->row_status);
      break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      v = reinterpret_cast<SQLULEN>(st->bind_offset);
      break;
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_RETRIEVE_DATA:
      v = attribute == SQL_ATTR_RETRIEVE_DATA ? SQL_RD_ON : 0;
      break;
    default:
      return st->Error("HY092", "Invalid attribute identifier.");
  }
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

}  // namespace tarq::odbc
