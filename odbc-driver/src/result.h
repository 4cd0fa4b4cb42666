// What a statement yields, seen by the ODBC layer: described columns, rows fetched one at a
// time, and each value of the current row read on demand (nothing is materialised).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/dbf/values.h"

namespace tarq::odbc {

// A failure as the driver reports it: an SQLSTATE and a message.
struct SqlError {
  std::string state;
  std::string message;
};

enum class ValueKind { kNull, kText, kBinary, kNumber, kInteger, kLogical, kDate, kDateTime };

// One value of the current row. `text` points into the table's mapping or into `storage`.
struct Value {
  ValueKind kind = ValueKind::kNull;
  std::string_view text;
  std::string storage;
  double number = 0;
  std::int64_t integer = 0;
  bool logical = false;
  dbf::DateTime datetime;  // kDate uses datetime.date
  int decimals = -1;       // kNumber from an N/F/Y field: its decimal places

  void SetOwnedText(std::string s, ValueKind k = ValueKind::kText) {
    storage = std::move(s);
    text = storage;
    kind = k;
  }
};

struct ColumnInfo {
  std::string name;
  std::string table;       // base table, empty for expressions
  short sql_type = 1;      // SQL_CHAR
  std::uint64_t size = 0;  // column size (characters or digits)
  short decimals = 0;
  bool nullable = false;
};

class ResultSet {
 public:
  virtual ~ResultSet() = default;
  virtual const std::vector<ColumnInfo>& columns() const = 0;
  // Advances to the next row: true when there is one, false at the end.
  virtual bool Fetch(std::optional<SqlError>& error) = 0;
  // Value of column `index` (0-based) of the current row.
  virtual std::optional<SqlError> Get(std::size_t index, Value& out) = 0;
};

}  // namespace tarq::odbc
