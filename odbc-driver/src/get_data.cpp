// SQLGetData's conversions: a column value of the current row as the C type the caller asks
// for (text in the table's code page or UTF-16, binary, numbers, logicals, dates, time stamps),
// with range and type checks, and long character or binary data handed out in parts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "code_page.h"
#include "driver_calls.h"
#include "format.h"

namespace tarq::odbc {
namespace {

SQLSMALLINT DefaultCType(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_DECIMAL:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:
      return SQL_C_CHAR;
  }
}

template <class T>
SQLRETURN PutFixed(T value, SQLPOINTER target, SQLLEN* ind) {
  if (target) std::memcpy(target, &value, sizeof value);
  if (ind) *ind = sizeof value;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN DoGetData(Stmt* st, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN capacity, SQLLEN* ind) {
  if (!st->result || !st->on_row) return st->Error("24000", "Invalid cursor state.");
  const auto& cols = st->result->columns();
  if (column < 1 || column > cols.size()) return st->Error("07009", "Invalid descriptor index.");
  if (c_type == SQL_C_DEFAULT || c_type == SQL_ARD_TYPE)
    c_type = DefaultCType(cols[column - 1].sql_type);
  const bool texty = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY;
  if (texty && st->part_column == column) {
    if (st->part_done) return SQL_NO_DATA;
  } else {
    Value v;
    if (auto err = st->result->Get(column - 1, v)) return st->Error(*err);
    if (v.kind == ValueKind::kNull) {
      if (!ind) return st->Error("22002", "Indicator variable required but not supplied.");
      *ind = SQL_NULL_DATA;
      return SQL_SUCCESS;
    }
    auto number = [&](double& out) -> bool {
      switch (v.kind) {
        case ValueKind::kNumber:
          out = v.number;
          return true;
        case ValueKind::kInteger:
          out = static_cast<double>(v.integer);
          return true;
        case ValueKind::kLogical:
          out = v.logical;
          return true;
        case ValueKind::kText: {
          const auto n = tarq::dbf::DecodeNumber(v.text);
          if (n) out = *n;
          return n.has_value();
        }
        default:
          return false;
      }
    };
    double d = 0;
    switch (c_type) {
      case SQL_C_CHAR:
      case SQL_C_BINARY:
        st->part_data = ValueAsText(v);
        break;
      case SQL_C_WCHAR: {
        const std::u16string w = DecodeCodePage(ValueAsText(v), st->code_page);
        st->part_data.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        break;
      }
      case SQL_C_DOUBLE:
      case SQL_C_FLOAT:
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        return c_type == SQL_C_DOUBLE ? PutFixed(d, target, ind)
                                      : PutFixed(static_cast<float>(d), target, ind);
      case SQL_C_SLONG:
      case SQL_C_LONG:
      case SQL_C_SBIGINT:
      case SQL_C_SSHORT:
      case SQL_C_SHORT:
      case SQL_C_ULONG:
      case SQL_C_UBIGINT: {
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        const double t = std::trunc(d);
        const bool wide = c_type == SQL_C_SBIGINT || c_type == SQL_C_UBIGINT;
        const bool small = c_type == SQL_C_SSHORT || c_type == SQL_C_SHORT;
        const double lo = wide ? -9.2e18 : small ? -32768.0 : -2147483648.0;
        const double hi = wide ? 9.2e18 : small ? 32767.0 : 2147483647.0;
        if (t < lo || t > hi) return st->Error("22003", "Numeric value out of range.");
        if (wide) {
          PutFixed(static_cast<std::int64_t>(t), target, ind);
        } else if (small) {
          PutFixed(static_cast<std::int16_t>(t), target, ind);
        } else {
          PutFixed(static_cast<std::int32_t>(t), target, ind);
        }
        if (t != d) return st->Warning("01S07", "Fractional truncation.");
        return SQL_SUCCESS;
      }
      case SQL_C_NUMERIC: {
        // The column's own scale (the driver keeps no descriptors through which to ask
        // another), the value rounded half away from zero to it.
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        const int scale = std::clamp<int>(cols[column - 1].decimals, 0, 18);
        const double scaled = std::round(std::fabs(d) * std::pow(10.0, scale));
        if (!(scaled < 1.8e19)) return st->Error("22003", "Numeric value out of range.");
        auto magnitude = static_cast<std::uint64_t>(scaled);
        SQL_NUMERIC_STRUCT n{};
        n.precision = static_cast<SQLCHAR>(std::clamp<std::uint64_t>(cols[column - 1].size, 1, 38));
        n.scale = static_cast<SQLSCHAR>(scale);
        n.sign = d < 0 ? 0 : 1;
        for (std::size_t i = 0; i < sizeof(magnitude); ++i) {
          n.val[i] = static_cast<SQLCHAR>(magnitude & 0xFF);
          magnitude >>= 8;
        }
        return PutFixed(n, target, ind);
      }
      case SQL_C_BIT:
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        return PutFixed(static_cast<unsigned char>(d != 0), target, ind);
      case SQL_C_TYPE_DATE:
      case SQL_C_DATE: {
        if (v.kind != ValueKind::kDate && v.kind != ValueKind::kDateTime)
          return st->Error("07006", "Restricted data type attribute violation.");
        SQL_DATE_STRUCT s{static_cast<SQLSMALLINT>(v.datetime.date.year),
                          static_cast<SQLUSMALLINT>(v.datetime.date.month),
                          static_cast<SQLUSMALLINT>(v.datetime.date.day)};
        return PutFixed(s, target, ind);
      }
      case SQL_C_TYPE_TIMESTAMP:
      case SQL_C_TIMESTAMP: {
        if (v.kind != ValueKind::kDate && v.kind != ValueKind::kDateTime)
          return st->Error("07006", "Restricted data type attribute violation.");
        const auto& t = v.datetime;
        SQL_TIMESTAMP_STRUCT s{static_cast<SQLSMALLINT>(t.date.year),
                               static_cast<SQLUSMALLINT>(t.date.month),
                               static_cast<SQLUSMALLINT>(t.date.day),
                               static_cast<SQLUSMALLINT>(t.hour),
                               static_cast<SQLUSMALLINT>(t.minute),
                               static_cast<SQLUSMALLINT>(t.second),
                               static_cast<SQLUINTEGER>(t.millisecond) * 1000000u};
        return PutFixed(s, target, ind);
      }
      default:
        return st->Error("HYC00",
                         "Conversion to C type " + std::to_string(c_type) + " is not supported.");
    }
    st->part_column = column;
    st->part_offset = 0;
    st->part_done = false;
  }
  // Character and binary data, possibly in parts.
  const std::size_t terminator = c_type == SQL_C_CHAR ? 1 : c_type == SQL_C_WCHAR ? 2 : 0;
  const std::size_t left = st->part_data.size() - st->part_offset;
  if (ind) *ind = static_cast<SQLLEN>(left);
  if (!target || capacity < 0) {
    if (!target) return SQL_SUCCESS;
    return st->Error("HY090", "Invalid string or buffer length.");
  }
  const std::size_t room = static_cast<std::size_t>(capacity) > terminator
                               ? (static_cast<std::size_t>(capacity) - terminator) &
                                     ~std::size_t(terminator == 2 ? 1 : 0)
                               : 0;
  const std::size_t n = std::min(left, room);
  std::memcpy(target, st->part_data.data() + st->part_offset, n);
  if (terminator && static_cast<std::size_t>(capacity) >= terminator)
    std::memset(static_cast<char*>(target) + n, 0, terminator);
  st->part_offset += n;
  if (n < left) return st->Warning("01004", "String data, right truncated.");
  st->part_done = true;
  return SQL_SUCCESS;
}

}  // namespace tarq::odbc
