// Field values of a record as driver values, and the texts the driver makes of numbers.
#pragma once

#include <optional>
#include <string>

#include "result.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {

// Reads one field of a record. Empty dates read as 1899-12-30 (the ERP's "no date"), blank
// numbers as 0; a null bit gives a null; a value that cannot be decoded gives an error.
std::optional<SqlError> ReadField(const dbf::Table& table, const dbf::Record& record,
                                  const dbf::Field& field, Value& out);

// str(value, width, decimals): right-aligned, rounded half away from zero; a value that does
// not fit `width` gives `width` asterisks. Widths run from 1 to kStrMostWidth (a character
// field's most), decimals from 0 to kStrMostDecimals.
std::string FormatStr(double value, int width, int decimals);
inline constexpr int kStrMostWidth = 255;
inline constexpr int kStrMostDecimals = 18;

// A value as SQL_C_CHAR text (numbers with their field's decimals, dates as YYYY-MM-DD,
// date-times as YYYY-MM-DD hh:mm:ss[.fff], logicals as 1 / 0).
std::string ValueAsText(const Value& v);

}  // namespace tarq::odbc
