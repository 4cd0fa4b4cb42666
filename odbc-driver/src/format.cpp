// Field values as driver values, and number formatting.
#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarq::odbc {
namespace {

constexpr dbf::Date kEmptyDate{1899, 12, 30};

std::string FieldProblem(const dbf::Table& table, const dbf::Field& field, std::string_view raw,
                         const char* what) {
  return "[Tarq][DBF Driver]Field '" + field.name + "' of table '" +
         table.path().filename().string() + "' holds \"" + std::string(raw) + "\", which is not " +
         what + ".";
}

// The decimal text of `value` rounded half away from zero to `decimals` places. The rounding
// works on the shortest decimal that reads back as `value`, so 125.505 rounds like the written
// number does (to 125.51), not like its binary neighbour.
std::string RoundDecimal(double value, int decimals) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.erase(0, 1);
  const auto dot = s.find('.');
  std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  bool round_up = false;
  if (frac.size() > static_cast<std::size_t>(decimals)) {
    round_up = frac[decimals] >= '5';
    frac.resize(decimals);
  }
  frac.resize(decimals, '0');
  std::string digits = whole + frac;
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  std::string out = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) out += "." + digits.substr(digits.size() - decimals);
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::optional<SqlError> ReadField(const dbf::Table& table, const dbf::Record& record,
                                  const dbf::Field& field, Value& out) {
  out = Value();
  if (record.IsNull(field)) return std::nullopt;
  const std::string_view raw = record.Raw(field);
  switch (field.type) {
    case 'C':
      out.kind = ValueKind::kText;
      out.text = raw;
      return std::nullopt;
    case 'V':
      out.kind = ValueKind::kText;
      out.text = record.VarData(field);
      return std::nullopt;
    case 'Q':
      out.kind = ValueKind::kBinary;
      out.text = record.VarData(field);
      return std::nullopt;
    case 'M':
    case 'G': {
      auto memo = table.ReadMemo(record, field);
      if (!memo) return SqlError{"HY000", "[Tarq][DBF Driver]" + memo.error().text()};
      out.SetOwnedText(std::move(*memo), field.type == 'M' ? ValueKind::kText : ValueKind::kBinary);
      return std::nullopt;
    }
    case 'N':
    case 'F': {
      const auto n = dbf::DecodeNumber(raw);
      if (!n) return SqlError{"22018", FieldProblem(table, field, raw, "a number")};
      out.kind = ValueKind::kNumber;
      out.number = *n;
      out.decimals = field.decimals;
      return std::nullopt;
    }
    case 'Y':
      out.kind = ValueKind::kNumber;
      out.number = static_cast<double>(dbf::DecodeCurrency(raw)) / 10000.0;
      out.decimals = 4;
      return std::nullopt;
    case 'B':
      out.kind = ValueKind::kNumber;
      out.number = dbf::DecodeDouble(raw);
      return std::nullopt;
    case 'I':
      out.kind = ValueKind::kInteger;
      out.integer = dbf::DecodeInteger(raw);
      return std::nullopt;
    case 'L':
      out.kind = ValueKind::kLogical;
      out.logical = dbf::DecodeLogical(raw).value_or(false);
      return std::nullopt;
    case 'D': {
      const auto d = dbf::DecodeDate(raw);
      if (!d) return SqlError{"22007", FieldProblem(table, field, raw, "a date")};
      out.kind = ValueKind::kDate;
      out.datetime.date = d->empty() ? kEmptyDate : *d;
      return std::nullopt;
    }
    case 'T': {
      out.kind = ValueKind::kDateTime;
      out.datetime = dbf::DecodeDateTime(raw);
      if (out.datetime.empty()) out.datetime = dbf::DateTime{kEmptyDate};
      return std::nullopt;
    }
    default:
      return SqlError{"HYC00",
                      "[Tarq][DBF Driver]Field '" + field.name + "' has an unsupported type."};
  }
}

std::string FormatStr(double value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  std::string s = RoundDecimal(value, decimals);
  if (static_cast<int>(s.size()) > width) {
    // Like the ERP: give up decimals before giving up.
    std::string whole = RoundDecimal(value, 0);
    if (static_cast<int>(whole.size()) > width)
      return std::string(static_cast<std::size_t>(width), '*');
    for (int d = decimals - 1; d >= 0; --d) {
      std::string t = RoundDecimal(value, d);
      if (static_cast<int>(t.size()) <= width) {
        s = t;
        break;
      }
    }
  }
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string ValueAsText(const Value& v) {
  char buf[64];
  switch (v.kind) {
    case ValueKind::kNull:
      return {};
    case ValueKind::kText:
    case ValueKind::kBinary:
      return std::string(v.text);
    case ValueKind::kNumber:
      if (v.decimals >= 0) return RoundDecimal(v.number, v.decimals);
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      return buf;
    case ValueKind::kInteger:
      return std::to_string(v.integer);
    case ValueKind::kLogical:
      return v.logical ? "1" : "0";
    case ValueKind::kDate:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.datetime.date.year, v.datetime.date.month,
                    v.datetime.date.day);
      return buf;
    case ValueKind::kDateTime: {
      const auto& t = v.datetime;
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month,
                    t.date.day, t.hour, t.minute, t.second);
      std::string s = buf;
      if (t.millisecond) {
        std::snprintf(buf, sizeof buf, ".%03d", t.millisecond);
        s += buf;
      }
      return s;
    }
  }
  return {};
}

}  // namespace tarq::odbc
