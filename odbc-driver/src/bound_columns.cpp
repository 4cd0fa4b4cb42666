// Bound columns: SQLBindCol keeps where each column's value goes, and every fetch fills the
// bound columns of the new row exactly as SQLGetData would (same conversions, lengths and
// truncation warnings), then reports the row through SQL_ATTR_ROWS_FETCHED_PTR and
// SQL_ATTR_ROW_STATUS_PTR. Rows are fetched one at a time.
#include "driver_calls.h"

namespace tarq::odbc {
namespace {

// The C types a column may be bound as: those SQLGetData converts to.
bool Convertible(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_ULONG:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_NUMERIC:
    case SQL_C_BIT:
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
    case SQL_C_DEFAULT:
      return true;
    default:
      return false;
  }
}

template <class T>
T* Shifted(T* p, const SQLULEN* offset) {
  if (!p || !offset) return p;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + *offset);
}

// Fills every bound column of the current row; the worst outcome of them all.
SQLRETURN FillBound(Stmt* st) {
  SQLRETURN worst = SQL_SUCCESS;
  const std::size_t count = st->result->columns().size();
  for (const auto& [column, b] : st->bound) {
    if (column > count) {
      worst = st->Error("07009", "Invalid descriptor index: column " + std::to_string(column) +
                                     " is bound but the result has " + std::to_string(count) + ".");
      continue;
    }
    st->part_column = 0;  // a bound column is always read whole, from its start
    const SQLRETURN rc = DoGetData(st, column, b.c_type, Shifted(b.target, st->bind_offset),
                                   b.capacity, Shifted(b.indicator, st->bind_offset));
    if (rc == SQL_ERROR) {
      worst = SQL_ERROR;
    } else if (rc == SQL_SUCCESS_WITH_INFO && worst == SQL_SUCCESS) {
      worst = rc;
    }
  }
  st->part_column = 0;  // SQLGetData on any column starts afresh
  return worst;
}

}  // namespace

SQLRETURN DoBindCol(Stmt* st, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN capacity, SQLLEN* ind) {
  if (column < 1) return st->Error("07009", "Invalid descriptor index: bookmarks are not kept.");
  if (st->result && column > st->result->columns().size())
    return st->Error("07009", "Invalid descriptor index.");
  if (!target && !ind) {
    st->bound.erase(column);
    return SQL_SUCCESS;
  }
  if (!Convertible(c_type))
    return st->Error("HYC00", "Columns cannot be bound as C type " + std::to_string(c_type) + ".");
  if (capacity < 0) return st->Error("HY090", "Invalid string or buffer length.");
  st->bound[column] = ColumnBinding{c_type, target, capacity, ind};
  return SQL_SUCCESS;
}

SQLRETURN DoFetch(Stmt* st) {
  if (!st->result) return st->Error("24000", "Invalid cursor state.");
  st->part_column = 0;
  std::optional<SqlError> error;
  st->on_row = st->result->Fetch(error);
  if (error) {
    st->on_row = false;
    st->row_number = 0;
    if (st->rows_fetched) *st->rows_fetched = 0;
    return st->Error(*error);
  }
  if (!st->on_row) {
    st->row_number = 0;
    if (st->rows_fetched) *st->rows_fetched = 0;
    return SQL_NO_DATA;
  }
  ++st->row_number;
  const SQLRETURN rc = FillBound(st);
  if (st->rows_fetched) *st->rows_fetched = 1;
  if (st->row_status) {
    *st->row_status = rc == SQL_SUCCESS             ? SQL_ROW_SUCCESS
                      : rc == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                    : SQL_ROW_ERROR;
  }
  return rc;
}

}  // namespace tarq::odbc
