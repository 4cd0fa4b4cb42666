// The SQL dialect the driver understands: one SELECT over a table with an optional LEFT JOIN,
// and conditions joined by AND.
//
//   SELECT item [, item ...] FROM table [alias] [LEFT [OUTER] JOIN table [alias] ON expr = expr]
//          [WHERE cond [AND cond ...]]
//   item: * | expr [[AS] alias]
//   expr: term [+ term ...]
//   term: column | alias.column | 'text' | "text" | ? | number | str(expr [, width [, decimals]])
//         | ( expr )
//   cond: expr (== | = | <> | !=) expr
//
// Anything else is a syntax error whose text names what was not understood.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::odbc {

struct Expr {
  enum class Kind { kColumn, kText, kParam, kNumber, kConcat, kStr };
  Kind kind = Kind::kText;
  std::string qualifier;   // kColumn: table name or alias, may be empty
  std::string name;        // kColumn: column name
  std::string text;        // kText: the literal's bytes
  double number = 0;       // kNumber
  int param = 0;           // kParam: 0-based position among the statement's markers
  std::vector<Expr> args;  // kConcat: the terms; kStr: value, width, decimals
};

struct SelectItem {
  bool star = false;
  Expr expr;
  std::string alias;  // empty: the column's name, or "exp_N" for other expressions
};

struct TableRef {
  std::string name;
  std::string alias;  // empty when none was given
};

enum class CompareOp { kExactEqual, kEqual, kNotEqual };

struct Condition {
  Expr left;
  CompareOp op = CompareOp::kEqual;
  Expr right;
};

struct Join {
  TableRef table;
  Condition on;
};

struct Select {
  std::vector<SelectItem> items;
  TableRef from;
  std::optional<Join> join;
  std::vector<Condition> where;
  int param_count = 0;
};

struct ParseResult {
  std::optional<Select> select;
  std::string error;  // when there is no select: what was not understood
};

ParseResult ParseSelect(std::string_view sql);

}  // namespace tarq::odbc
