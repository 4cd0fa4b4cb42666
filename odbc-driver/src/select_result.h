// A SELECT bound to its tables, as the engine's files share it: expressions and conditions
// bound to fields (query.cpp), their evaluation (evaluate.cpp), and the cursor that walks the
// tables, by scanning or through an index (cursor.cpp). Every value read comes from a copy of
// its record that the cursor holds until the next row.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index_lookup.h"
#include "query.h"
#include "result.h"
#include "sql_parser.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {

SqlError Fail(std::string state, std::string message);
std::string Lower(std::string_view s);

// An expression bound to the tables.
struct Bound {
  Expr::Kind kind = Expr::Kind::kText;
  int table = -1;                     // kColumn: 0 the FROM table, 1 the joined one
  const dbf::Field* field = nullptr;  // kColumn
  std::string text;                   // kText
  double number = 0;                  // kNumber
  int param = 0;                      // kParam
  std::vector<Bound> args;            // kConcat, kStr
  unsigned tables = 0;                // bit mask of the tables the expression reads
};

struct BoundCondition {
  Bound left;
  CompareOp op = CompareOp::kEqual;
  Bound right;
  unsigned tables = 0;
};

// The character fields of "c1 + c2 ..." (all of one table), or nothing when the expression
// is anything else.
std::optional<std::vector<const dbf::Field*>> CharacterFields(const Bound& b);

// The integer (I) field of a column that holds no nulls, or nothing when `b` is anything else.
const dbf::Field* IntegerField(const Bound& b);

// The key that an integer field's tag gives `v`: for an integer, or a whole number, that such a
// field can hold. Nothing for any other value: it equals no record's field, or is not a number.
std::optional<std::string> IntegerFieldKey(const Value& v);

// "c1 + c2 ... == constant" over fixed-width character fields of one table, as byte segments.
struct Matcher {
  struct Segment {
    std::uint32_t offset;
    std::uint32_t length;
    std::size_t expected_at;  // into `expected`
  };
  std::vector<const dbf::Field*> fields;
  std::vector<Segment> segments;
  std::string expected;  // the constant, blank-padded to the fields' width: an index key
  bool never = false;    // the constant cannot match (non-blank bytes beyond the fields)
  bool negate = false;   // <>

  bool Test(const char* record) const {
    if (never) return negate;
    for (const Segment& s : segments) {
      if (std::memcmp(record + s.offset, expected.data() + s.expected_at, s.length) != 0)
        return negate;
    }
    return !negate;
  }
};

// The records of one table in record order: all of them, read a chunk at a time, or only
// those an index named, each read when it is reached.
class RecordSource {
 public:
  void Scan(const dbf::Table& table);
  void List(const dbf::Table& table, std::vector<std::uint32_t> records);
  // The next record's bytes (valid until the next call), nullptr at the end or on an error.
  const char* Next(std::optional<SqlError>& error);

 private:
  const dbf::Table* table_ = nullptr;
  bool listed_ = false;
  std::vector<std::uint32_t> list_;
  std::size_t list_pos_ = 0;
  std::uint32_t next_ = 0;
  std::vector<char> buffer_;
  std::string_view chunk_;
  std::uint32_t chunk_first_ = 0;
};

class SelectResult final : public ResultSet {
 public:
  const std::vector<ColumnInfo>& columns() const override { return infos_; }
  bool Fetch(std::optional<SqlError>& error) override;
  std::optional<SqlError> Get(std::size_t index, Value& out) override {
    return Eval(outputs_[index], out);
  }

  std::optional<SqlError> Bind(const Select& select, const QueryOptions& options,
                               const std::vector<Param>& params);

 private:
  std::optional<SqlError> BindTable(const TableRef& ref, const QueryOptions& options);
  std::optional<SqlError> BindExpr(const Expr& e, Bound& out);
  std::optional<SqlError> BindCondition(const Condition& c, BoundCondition& out);
  ColumnInfo Describe(const Bound& b, const std::string& name) const;
  std::optional<SqlError> Eval(const Bound& b, Value& out);
  std::optional<SqlError> Test(const BoundCondition& c, bool& passed);
  bool TryMatcher(const BoundCondition& c);
  void PlanJoinSeek();
  // Cursor steps (cursor.cpp).
  void StartLeft();
  void StartRight();
  bool NextLeft(std::optional<SqlError>& error);
  bool NextRight(std::optional<SqlError>& error);

  std::vector<dbf::Table> tables_;
  std::vector<std::string> table_names_;  // alias or name, for qualified columns
  std::vector<Param> params_;
  bool skip_deleted_ = true;
  std::vector<Bound> outputs_;
  std::vector<ColumnInfo> infos_;
  std::vector<Matcher> left_matchers_;
  std::vector<BoundCondition> left_conditions_;
  std::vector<BoundCondition> join_conditions_;
  std::vector<BoundCondition> after_join_;
  bool empty_ = false;  // a constant condition is false
  // Indexes of the FROM and the joined table, opened when a condition could use them.
  std::optional<TableIndex> indexes_[2];
  // The join's seek: the joined table's tag on its side of the ON condition, and the other
  // side, evaluated for each FROM record to give the key.
  const dbf::IndexTag* join_tag_ = nullptr;
  std::vector<const dbf::Field*> join_fields_;  // the tag's key
  const Bound* join_key_ = nullptr;
  std::size_t join_key_width_ = 0;
  bool join_integer_ = false;  // the tag's key is one integer field
  // Cursor: copies of the current records (no right record: the null row of a left join).
  std::optional<dbf::Record> current_[2];
  RecordSource sources_[2];
  bool started_ = false;
  bool left_open_ = false;
  bool left_matched_ = false;
};

}  // namespace tarq::odbc
