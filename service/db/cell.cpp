// Column values turned into text the way the kiosk's records expect them, and that text put
// into the caller's destinations. Character columns are read as wide text, so they arrive
// decoded from the table's code page, as UTF-8.
#include "db/cell.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "db/odbc_error.h"
#include "tarq/text_codec.h"

namespace tarq::utils::detail {
namespace {

// A double as the shortest text that reads back as it, in exponent form when the decimal
// exponent is below -4 or 6 or more (1e+06, 1.5e-05); "NaN", "+Inf" and "-Inf" for the values
// that are not numbers.
std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  const std::string sci(buf, end);  // [-]d[.ddd]e(+|-)dd
  const auto e = sci.find('e');
  const int exponent = std::stoi(sci.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return sci;  // to_chars writes at least two exponent digits
  const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// RFC 3339 with the local zone's offset ("Z" for UTC), fractional seconds only when not zero.
std::string FormatTimestamp(const SQL_TIMESTAMP_STRUCT& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  std::tm local = tm;
  (void)std::mktime(&local);  // fills tm_gmtoff for that local time
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (t.fraction != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.fraction));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
#ifdef _WIN32
  std::tm as_utc = tm;  // the local clock read as UTC, less the real time: the zone's offset
  const long offset = static_cast<long>(_mkgmtime(&as_utc) - std::mktime(&local));
#else
  const long offset = local.tm_gmtoff;
#endif
  if (offset == 0) return out + "Z";
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + buf;
}

// A text in double quotes, with its quotes and backslashes escaped, for the error texts.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* DriverTypeName(Kind k) {
  switch (k) {
    case Kind::kDouble:
      return "float64";
    case Kind::kInteger:
      return "int64";
    case Kind::kBool:
      return "bool";
    case Kind::kTime:
      return "time.Time";
    default:
      return "[]uint8";
  }
}

}  // namespace

Kind KindOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return Kind::kDouble;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return Kind::kInteger;
    case SQL_BIT:
      return Kind::kBool;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Kind::kTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return Kind::kBinary;
    default:
      return Kind::kText;
  }
}

MaybeError ReadCell(SQLHSTMT stmt, std::size_t index, const Column& col, Cell& cell) {
  const auto number = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN ind = 0;
  SQLRETURN rc;
  cell = Cell();
  auto failed = [&] { return OdbcError("SQLGetData", SQL_HANDLE_STMT, stmt); };
  switch (col.kind) {
    case Kind::kText: {
      // As wide text, which the driver decodes from the table's code page.
      std::u16string wide;
      char16_t buf[2048];
      for (;;) {
        rc = SQLGetData(stmt, number, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return failed();
        if (ind == SQL_NULL_DATA) {
          cell.null = true;
          return std::nullopt;
        }
        const std::size_t room = sizeof buf - sizeof(char16_t);  // less the terminator
        const std::size_t got = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room
                                    ? room
                                    : static_cast<std::size_t>(ind);
        wide.append(buf, got / sizeof(char16_t));
        if (rc == SQL_SUCCESS) break;
      }
      cell.text = text::Utf16ToUtf8(wide);
      return std::nullopt;
    }
    case Kind::kBinary: {
      char buf[4096];
      for (;;) {
        rc = SQLGetData(stmt, number, SQL_C_BINARY, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return failed();
        if (ind == SQL_NULL_DATA) {
          cell.null = true;
          return std::nullopt;
        }
        const std::size_t got = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > sizeof buf
                                    ? sizeof buf
                                    : static_cast<std::size_t>(ind);
        cell.text.append(buf, got);
        if (rc == SQL_SUCCESS) break;
      }
      return std::nullopt;
    }
    case Kind::kDouble: {
      double v = 0;
      rc = SQLGetData(stmt, number, SQL_C_DOUBLE, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = FormatDouble(v);
      return std::nullopt;
    }
    case Kind::kInteger: {
      std::int64_t v = 0;
      rc = SQLGetData(stmt, number, SQL_C_SBIGINT, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = std::to_string(v);
      return std::nullopt;
    }
    case Kind::kBool: {
      unsigned char v = 0;
      rc = SQLGetData(stmt, number, SQL_C_BIT, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      cell.logical = v != 0;
      if (!cell.null) cell.text = cell.logical ? "true" : "false";
      return std::nullopt;
    }
    case Kind::kTime: {
      SQL_TIMESTAMP_STRUCT v{};
      rc = SQLGetData(stmt, number, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = FormatTimestamp(v);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

MaybeError ScanCell(const Cell& cell, const Column& col, std::size_t index, const ScanDest& dest) {
  const std::string where = "sql: Scan error on column index " + std::to_string(index) + ", name " +
                            Quote(col.name) + ": ";
  if (auto* text = std::get_if<std::string*>(&dest)) {
    if (cell.null) return Error(where + "converting NULL to string is unsupported");
    **text = cell.text;
  } else if (auto* integer = std::get_if<int*>(&dest)) {
    if (cell.null) return Error(where + "converting NULL to int is unsupported");
    long long v = 0;
    const char* b = cell.text.data();
    const char* e = b + cell.text.size();
    const auto [p, ec] = std::from_chars(*b == '+' ? b + 1 : b, e, v);
    if (ec != std::errc() || p != e || cell.text.empty()) {
      const char* why =
          ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
      return Error(where + "converting driver.Value type " + DriverTypeName(col.kind) + " (" +
                   Quote(cell.text) + ") to a int: " + why);
    }
    **integer = static_cast<int>(v);
  } else if (auto* flag = std::get_if<bool*>(&dest)) {
    if (cell.null)
      return Error(where + "sql/driver: couldn't convert <nil> (<nil>) into type bool");
    if (col.kind == Kind::kBool) {
      **flag = cell.logical;
    } else {
      static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
      static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
      bool known = false;
      for (auto t : kTrue) known |= cell.text == t && (** flag = true, true);
      for (auto f : kFalse) known |= cell.text == f && (** flag = false, true);
      if (!known) {
        return Error(where + "sql/driver: couldn't convert " + Quote(cell.text) +
                     " into type bool");
      }
    }
  }
  return std::nullopt;
}

}  // namespace tarq::utils::detail
