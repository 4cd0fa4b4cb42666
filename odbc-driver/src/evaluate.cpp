// Evaluating bound expressions over the cursor's current records, and testing conditions:
// texts compare in byte order with the shorter side padded with blanks, numbers, dates and
// logicals as numbers, and a text against a number is a type mismatch.
#include <algorithm>
#include <cstring>

#include "format.h"
#include "select_result.h"
#include "tarq/dbf/values.h"

namespace tarq::odbc {
namespace {

// Equality of two texts with the shorter one counted as padded with blanks, byte order.
bool PaddedEqual(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (std::memcmp(a.data(), b.data(), n) != 0) return false;
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::optional<SqlError> SelectResult::Test(const BoundCondition& c, bool& passed) {
  Value a, b;
  if (auto err = Eval(c.left, a)) return err;
  if (auto err = Eval(c.right, b)) return err;
  passed = false;
  if (a.kind == ValueKind::kNull || b.kind == ValueKind::kNull) return std::nullopt;
  bool equal;
  const bool a_text = a.kind == ValueKind::kText || a.kind == ValueKind::kBinary;
  const bool b_text = b.kind == ValueKind::kText || b.kind == ValueKind::kBinary;
  if (a_text && b_text) {
    equal = PaddedEqual(a.text, b.text);
  } else if (a_text || b_text) {
    return Fail("22018", "Operator/operand type mismatch.");
  } else {
    auto num = [](const Value& v) {
      switch (v.kind) {
        case ValueKind::kInteger:
          return static_cast<double>(v.integer);
        case ValueKind::kLogical:
          return v.logical ? 1.0 : 0.0;
        case ValueKind::kDate:
        case ValueKind::kDateTime:
          return static_cast<double>(dbf::JulianFromDate(v.datetime.date)) +
                 ((v.datetime.hour * 60 + v.datetime.minute) * 60 + v.datetime.second) / 86400.0 +
                 v.datetime.millisecond / 86400000.0;
        default:
          return v.number;
      }
    };
    equal = num(a) == num(b);
  }
  passed = c.op == CompareOp::kNotEqual ? !equal : equal;
  return std::nullopt;
}

std::optional<SqlError> SelectResult::Eval(const Bound& b, Value& out) {
  out = Value();
  switch (b.kind) {
    case Expr::Kind::kText:
      out.kind = ValueKind::kText;
      out.text = b.text;
      return std::nullopt;
    case Expr::Kind::kNumber:
      out.kind = ValueKind::kNumber;
      out.number = b.number;
      return std::nullopt;
    case Expr::Kind::kParam:
      if (b.param >= static_cast<int>(params_.size())) {
        return Fail("07002", "Parameter " + std::to_string(b.param + 1) + " is not bound.");
      }
      if (params_[b.param].integer) {
        out.kind = ValueKind::kInteger;
        out.integer = *params_[b.param].integer;
        return std::nullopt;
      }
      out.kind = ValueKind::kText;
      out.text = params_[b.param].text;
      return std::nullopt;
    case Expr::Kind::kColumn: {
      const auto& record = current_[b.table];
      if (!record) return std::nullopt;  // the null row of a left join
      return ReadField(tables_[b.table], *record, *b.field, out);
    }
    case Expr::Kind::kConcat: {
      std::string text;
      bool numeric = false;
      double sum = 0;
      for (std::size_t i = 0; i < b.args.size(); ++i) {
        Value part;
        if (auto err = Eval(b.args[i], part)) return err;
        if (part.kind == ValueKind::kNull) {
          out = Value();
          return std::nullopt;
        }
        const bool is_text = part.kind == ValueKind::kText || part.kind == ValueKind::kBinary;
        const bool is_number = part.kind == ValueKind::kNumber || part.kind == ValueKind::kInteger;
        if (i == 0) numeric = is_number;
        if (numeric ? !is_number : !is_text)
          return Fail("22018", "Operator/operand type mismatch.");
        if (numeric) {
          sum += part.kind == ValueKind::kInteger ? static_cast<double>(part.integer) : part.number;
        } else {
          text.append(part.text);
        }
      }
      if (numeric) {
        out.kind = ValueKind::kNumber;
        out.number = sum;
      } else {
        out.SetOwnedText(std::move(text));
      }
      return std::nullopt;
    }
    case Expr::Kind::kStr: {
      Value args[3];
      for (std::size_t i = 0; i < b.args.size(); ++i) {
        if (auto err = Eval(b.args[i], args[i])) return err;
        if (args[i].kind == ValueKind::kNull) return std::nullopt;
        if (args[i].kind != ValueKind::kNumber && args[i].kind != ValueKind::kInteger) {
          return Fail("22018", "Function argument value, type, or count is invalid (str).");
        }
      }
      auto as_double = [](const Value& v) {
        return v.kind == ValueKind::kInteger ? static_cast<double>(v.integer) : v.number;
      };
      const double width = b.args.size() > 1 ? as_double(args[1]) : 10;
      const double decimals = b.args.size() > 2 ? as_double(args[2]) : 0;
      if (!(width >= 1 && width <= kStrMostWidth && decimals >= 0 &&
            decimals <= kStrMostDecimals)) {
        return Fail("22018", "Function argument value, type, or count is invalid (str).");
      }
      out.SetOwnedText(
          FormatStr(as_double(args[0]), static_cast<int>(width), static_cast<int>(decimals)));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tarq::odbc
