// One column value of a result row: read from the driver as the text the kiosk's records
// expect (a character column decoded to UTF-8, a number as its shortest decimal, a date as
// RFC 3339), then converted into the destination a caller scans it into.
#pragma once

#include <cstddef>
#include <string>

#include "db/db.h"
#include "db/odbc_text.h"
#include "tarq/error.h"

namespace tarq::utils::detail {

// How a column's values are read, from its SQL type.
enum class Kind { kText, kDouble, kInteger, kBool, kTime, kBinary };

struct Column {
  std::string name;
  SQLSMALLINT sql_type = SQL_CHAR;
  Kind kind = Kind::kText;
};

struct Cell {
  bool null = false;
  std::string text;  // the value as text
  bool logical = false;
};

Kind KindOf(SQLSMALLINT sql_type);

// Reads column `index` (0-based) of the statement's current row.
MaybeError ReadCell(SQLHSTMT stmt, std::size_t index, const Column& col, Cell& cell);

// Puts a cell of column `index` into `dest`, or tells why it cannot go there.
MaybeError ScanCell(const Cell& cell, const Column& col, std::size_t index, const ScanDest& dest);

}  // namespace tarq::utils::detail
