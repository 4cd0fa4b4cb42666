// The query engine: binds a SELECT to its tables and streams its rows. The hot path (a
// record tested against "column [+ column ...] == constant") compares the record's bytes in
// place and allocates nothing.
#include "query.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "format.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPrefix = "[Tarq][DBF Driver]";

SqlError Fail(std::string state, std::string message) {
  return {std::move(state), std::string(kPrefix) + message};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// Equality of two texts with the shorter one counted as padded with blanks, byte order.
bool PaddedEqual(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (std::memcmp(a.data(), b.data(), n) != 0) return false;
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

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

// "c1 + c2 ... == constant" over fixed-width character fields of one table, as byte segments.
struct Matcher {
  struct Segment {
    std::uint32_t offset;
    std::uint32_t length;
    std::size_t expected_at;  // into `expected`
  };
  std::vector<Segment> segments;
  std::string expected;
  bool never = false;   // the constant cannot match (non-blank bytes beyond the fields)
  bool negate = false;  // <>

  bool Test(const char* record) const {
    if (never) return negate;
    for (const Segment& s : segments) {
      if (std::memcmp(record + s.offset, expected.data() + s.expected_at, s.length) != 0)
        return negate;
    }
    return !negate;
  }
};

class SelectResult final : public ResultSet {
 public:
  const std::vector<ColumnInfo>& columns() const override { return infos_; }
  bool Fetch(std::optional<SqlError>& error) override;
  std::optional<SqlError> Get(std::size_t index, Value& out) override {
    return Eval(outputs_[index], out);
  }

  std::optional<SqlError> Bind(const Select& select, const QueryOptions& options,
                               const std::vector<std::string>& params);

 private:
  std::optional<SqlError> BindTable(const TableRef& ref, const QueryOptions& options);
  std::optional<SqlError> BindExpr(const Expr& e, Bound& out);
  std::optional<SqlError> BindCondition(const Condition& c, BoundCondition& out);
  ColumnInfo Describe(const Bound& b, const std::string& name) const;
  std::optional<SqlError> Eval(const Bound& b, Value& out);
  std::optional<SqlError> Test(const BoundCondition& c, bool& passed);
  bool TryMatcher(const BoundCondition& c);
  bool NextLeft(std::optional<SqlError>& error);

  std::vector<dbf::Table> tables_;
  std::vector<std::string> table_names_;  // alias or name, for qualified columns
  std::vector<std::string> params_;
  bool skip_deleted_ = true;
  std::vector<Bound> outputs_;
  std::vector<ColumnInfo> infos_;
  std::vector<Matcher> left_matchers_;
  std::vector<BoundCondition> left_conditions_;
  std::vector<BoundCondition> join_conditions_;
  std::vector<BoundCondition> after_join_;
  bool empty_ = false;  // a constant condition is false
  // Cursor: the current left record and the right record (-1: no match, a null row).
  std::int64_t left_ = -1;
  std::int64_t right_ = -1;
  std::uint32_t right_next_ = 0;
  bool left_open_ = false;
  bool left_matched_ = false;
  // The FROM table is scanned through a buffer of whole records, read a chunk at a time.
  std::vector<char> buffer_;
  std::string_view chunk_;
  std::int64_t chunk_first_ = 0;
};

std::optional<SqlError> SelectResult::BindTable(const TableRef& ref, const QueryOptions& options) {
  const auto path = FindTable(options.source_db, ref.name);
  if (!path) return Fail("42S02", "File '" + Lower(ref.name) + ".dbf' does not exist.");
  auto table = dbf::Table::Open(*path);
  if (!table)
    return Fail("HY000", "Table '" + Lower(ref.name) + "' cannot be read: " + table.error().text());
  tables_.push_back(std::move(*table));
  table_names_.push_back(ref.alias.empty() ? ref.name : ref.alias);
  return std::nullopt;
}

std::optional<SqlError> SelectResult::BindExpr(const Expr& e, Bound& out) {
  out.kind = e.kind;
  switch (e.kind) {
    case Expr::Kind::kColumn: {
      for (std::size_t t = 0; t < tables_.size(); ++t) {
        if (!e.qualifier.empty() && !SameName(e.qualifier, table_names_[t])) continue;
        if (const dbf::Field* f = tables_[t].FindField(e.name)) {
          out.table = static_cast<int>(t);
          out.field = f;
          out.tables = 1u << t;
          return std::nullopt;
        }
        if (!e.qualifier.empty()) break;
      }
      if (!e.qualifier.empty() &&
          std::none_of(table_names_.begin(), table_names_.end(),
                       [&](const std::string& n) { return SameName(n, e.qualifier); })) {
        return Fail("42S22", "Alias '" + Lower(e.qualifier) + "' is not found.");
      }
      return Fail("42S22", "SQL: Column '" + Lower(e.name) + "' is not found.");
    }
    case Expr::Kind::kText:
      out.text = e.text;
      return std::nullopt;
    case Expr::Kind::kNumber:
      out.number = e.number;
      return std::nullopt;
    case Expr::Kind::kParam:
      out.param = e.param;
      return std::nullopt;
    case Expr::Kind::kConcat:
    case Expr::Kind::kStr:
      for (const Expr& a : e.args) {
        Bound b;
        if (auto err = BindExpr(a, b)) return err;
        out.tables |= b.tables;
        out.args.push_back(std::move(b));
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SqlError> SelectResult::BindCondition(const Condition& c, BoundCondition& out) {
  if (auto err = BindExpr(c.left, out.left)) return err;
  if (auto err = BindExpr(c.right, out.right)) return err;
  out.op = c.op;
  out.tables = out.left.tables | out.right.tables;
  return std::nullopt;
}

ColumnInfo SelectResult::Describe(const Bound& b, const std::string& name) const {
  ColumnInfo info;
  info.name = name;
  switch (b.kind) {
    case Expr::Kind::kColumn: {
      const dbf::Field& f = *b.field;
      info.table = Lower(tables_[b.table].path().stem().string());
      info.nullable = b.table == 1 || f.null_bit >= 0;
      info.size = f.length;
      switch (f.type) {
        case 'C':
          info.sql_type = SQL_CHAR;
          break;
        case 'V':
          info.sql_type = SQL_VARCHAR;
          break;
        case 'Q':
          info.sql_type = SQL_VARBINARY;
          break;
        case 'M':
          info.sql_type = SQL_LONGVARCHAR;
          info.size = 2147483647;
          break;
        case 'G':
          info.sql_type = SQL_LONGVARBINARY;
          info.size = 2147483647;
          break;
        case 'N':
        case 'F':
          info.sql_type = SQL_DECIMAL;
          info.decimals = f.decimals;
          break;
        case 'Y':
          info.sql_type = SQL_DECIMAL;
          info.size = 19;
          info.decimals = 4;
          break;
        case 'B':
          info.sql_type = SQL_DOUBLE;
          info.size = 15;
          break;
        case 'I':
          info.sql_type = SQL_INTEGER;
          info.size = 10;
          break;
        case 'L':
          info.sql_type = SQL_BIT;
          info.size = 1;
          break;
        case 'D':
          info.sql_type = SQL_TYPE_DATE;
          info.size = 10;
          break;
        case 'T':
          info.sql_type = SQL_TYPE_TIMESTAMP;
          info.size = 23;
          info.decimals = 3;
          break;
        default:
          break;
      }
      break;
    }
    case Expr::Kind::kNumber:
      info.sql_type = SQL_DOUBLE;
      info.size = 15;
      break;
    case Expr::Kind::kText:
      info.size = std::max<std::size_t>(1, b.text.size());
      break;
    case Expr::Kind::kParam:
      info.size = 254;
      break;
    case Expr::Kind::kStr:
      info.size = b.args.size() > 1 && b.args[1].kind == Expr::Kind::kNumber
                      ? static_cast<std::uint64_t>(std::max(0.0, b.args[1].number))
                      : 10;
      break;
    case Expr::Kind::kConcat: {
      info.size = 0;
      for (const Bound& a : b.args) info.size += Describe(a, "").size;
      for (const Bound& a : b.args) info.nullable |= Describe(a, "").nullable;
      break;
    }
  }
  return info;
}

std::optional<SqlError> SelectResult::Bind(const Select& select, const QueryOptions& options,
                                           const std::vector<std::string>& params) {
  skip_deleted_ = options.skip_deleted;
  params_ = params;
  if (auto err = BindTable(select.from, options)) return err;
  if (select.join) {
    if (auto err = BindTable(select.join->table, options)) return err;
  }
  int unnamed = 0;
  for (const SelectItem& item : select.items) {
    if (item.star) {
      for (std::size_t t = 0; t < tables_.size(); ++t) {
        for (const dbf::Field& f : tables_[t].fields()) {
          Bound b;
          b.kind = Expr::Kind::kColumn;
          b.table = static_cast<int>(t);
          b.field = &f;
          b.tables = 1u << t;
          infos_.push_back(Describe(b, Lower(f.name)));
          outputs_.push_back(std::move(b));
        }
      }
      continue;
    }
    Bound b;
    if (auto err = BindExpr(item.expr, b)) return err;
    std::string name = !item.alias.empty()             ? Lower(item.alias)
                       : b.kind == Expr::Kind::kColumn ? Lower(b.field->name)
                                                       : "exp_" + std::to_string(++unnamed);
    infos_.push_back(Describe(b, name));
    outputs_.push_back(std::move(b));
  }
  if (select.join) {
    BoundCondition on;
    if (auto err = BindCondition(select.join->on, on)) return err;
    join_conditions_.push_back(std::move(on));
  }
  for (const Condition& c : select.where) {
    BoundCondition bc;
    if (auto err = BindCondition(c, bc)) return err;
    if (bc.tables == 0) {
      bool passed = false;
      if (auto err = Test(bc, passed)) return err;
      empty_ |= !passed;
    } else if (bc.tables == 1u) {
      if (!TryMatcher(bc)) left_conditions_.push_back(std::move(bc));
    } else {
      after_join_.push_back(std::move(bc));
    }
  }
  return std::nullopt;
}

// Turns "columns == constant" over character fields of the FROM table into a byte matcher.
bool SelectResult::TryMatcher(const BoundCondition& c) {
  const Bound* columns = &c.left;
  const Bound* constant = &c.right;
  if (columns->tables == 0) std::swap(columns, constant);
  if (constant->tables != 0) return false;
  std::vector<const dbf::Field*> fields;
  auto collect = [&](const Bound& b) {
    if (b.kind == Expr::Kind::kColumn && b.field->type == 'C' && b.field->null_bit < 0) {
      fields.push_back(b.field);
      return true;
    }
    return false;
  };
  if (columns->kind == Expr::Kind::kConcat) {
    for (const Bound& a : columns->args) {
      if (!collect(a)) return false;
    }
  } else if (!collect(*columns)) {
    return false;
  }
  Value v;
  if (Eval(*constant, v) || v.kind != ValueKind::kText) return false;
  Matcher m;
  m.negate = c.op == CompareOp::kNotEqual;
  std::size_t width = 0;
  for (const dbf::Field* f : fields) width += f->length;
  std::string expected(v.text.substr(0, std::min(width, v.text.size())));
  if (v.text.size() > width &&
      v.text.substr(width).find_first_not_of(' ') != std::string_view::npos) {
    m.never = true;
  }
  expected.resize(width, ' ');
  std::size_t at = 0;
  for (const dbf::Field* f : fields) {
    m.segments.push_back({f->offset, f->length, at});
    at += f->length;
  }
  m.expected = std::move(expected);
  left_matchers_.push_back(std::move(m));
  return true;
}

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
      out.kind = ValueKind::kText;
      out.text = params_[b.param];
      return std::nullopt;
    case Expr::Kind::kColumn: {
      const std::int64_t index = b.table == 0 ? left_ : right_;
      if (index < 0) return std::nullopt;  // the null row of a left join
      const dbf::Table& table = tables_[b.table];
      const dbf::Record r = table.record(static_cast<std::uint32_t>(index));
      return ReadField(table, r, *b.field, out);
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
      if (width < 1 || width > 255 || decimals < 0 || decimals > 18) {
        return Fail("22018", "Function argument value, type, or count is invalid (str).");
      }
      out.SetOwnedText(
          FormatStr(as_double(args[0]), static_cast<int>(width), static_cast<int>(decimals)));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool SelectResult::NextLeft(std::optional<SqlError>& error) {
  const dbf::Table& table = tables_[0];
  const std::uint32_t count = table.record_count();
  const std::size_t length = table.record_length();
  constexpr std::uint32_t kChunkBytes = 1 << 20;
  const std::uint32_t chunk_records =
      std::max<std::uint32_t>(1, kChunkBytes / static_cast<std::uint32_t>(length));
  for (std::int64_t i = left_ + 1; i < count; ++i) {
    if (i < chunk_first_ || i >= chunk_first_ + static_cast<std::int64_t>(chunk_.size() / length)) {
      auto chunk = table.ReadRecords(static_cast<std::uint32_t>(i), chunk_records, buffer_);
      if (!chunk) {
        error = Fail("HY000", chunk.error().text());
        return false;
      }
      if (chunk->empty()) break;  // the file ended sooner than its header said
      chunk_ = *chunk;
      chunk_first_ = i;
    }
    const char* rec = chunk_.data() + static_cast<std::size_t>(i - chunk_first_) * length;
    if (skip_deleted_ && *rec == '*') continue;
    bool passed = true;
    for (const Matcher& m : left_matchers_) {
      if (!m.Test(rec)) {
        passed = false;
        break;
      }
    }
    if (!passed) continue;
    left_ = i;
    for (const BoundCondition& c : left_conditions_) {
      if ((error = Test(c, passed)) || !passed) break;
    }
    if (error) return false;
    if (passed) return true;
  }
  left_ = count;
  return false;
}

bool SelectResult::Fetch(std::optional<SqlError>& error) {
  if (empty_) return false;
  for (;;) {
    if (!left_open_) {
      right_ = -1;
      if (!NextLeft(error)) return false;
      left_open_ = true;
      left_matched_ = false;
      right_next_ = 0;
    }
    if (tables_.size() == 1) {
      left_open_ = false;
    } else {
      const dbf::Table& right = tables_[1];
      bool found = false;
      for (std::uint32_t j = right_next_; j < right.record_count(); ++j) {
        if (skip_deleted_ && right.record(j).deleted()) continue;
        right_ = j;
        bool passed = true;
        for (const BoundCondition& c : join_conditions_) {
          if ((error = Test(c, passed)) || !passed) break;
        }
        if (error) return false;
        if (passed) {
          found = true;
          right_next_ = j + 1;
          break;
        }
      }
      if (found) {
        left_matched_ = true;
      } else {
        left_open_ = false;
        right_ = -1;
        if (left_matched_) continue;
      }
    }
    bool passed = true;
    for (const BoundCondition& c : after_join_) {
      if ((error = Test(c, passed)) || !passed) break;
    }
    if (error) return false;
    if (passed) return true;
  }
}

// The SQLTables result: one row per table of the folder.
class TableList final : public ResultSet {
 public:
  explicit TableList(std::vector<std::string> names) : names_(std::move(names)) {
    for (const char* n : {"table_cat", "table_schem", "table_name", "table_type", "remarks"}) {
      ColumnInfo c;
      c.name = n;
      c.sql_type = SQL_VARCHAR;
      c.size = 128;
      c.nullable = true;
      infos_.push_back(c);
    }
  }
  const std::vector<ColumnInfo>& columns() const override { return infos_; }
  bool Fetch(std::optional<SqlError>&) override { return ++row_ < names_.size(); }
  std::optional<SqlError> Get(std::size_t index, Value& out) override {
    out = Value();
    if (index == 2) out.SetOwnedText(names_[row_]);
    if (index == 3) out.SetOwnedText("TABLE");
    return std::nullopt;
  }

 private:
  std::vector<std::string> names_;
  std::vector<ColumnInfo> infos_;
  std::size_t row_ = static_cast<std::size_t>(-1);
};

}  // namespace

std::optional<fs::path> FindTable(const fs::path& folder, std::string_view name) {
  if (name.empty() || name.size() > 128) return std::nullopt;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return std::nullopt;
  }
  const std::string wanted = Lower(name) + ".dbf";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (Lower(entry.path().filename().string()) != wanted) continue;
    // A link could lead out of the folder: only plain files inside it are tables.
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    return entry.path();
  }
  return std::nullopt;
}

std::unique_ptr<ResultSet> StartQuery(const Select& select, const QueryOptions& options,
                                      const std::vector<std::string>& params,
                                      std::optional<SqlError>& error) {
  auto result = std::make_unique<SelectResult>();
  if ((error = result->Bind(select, options, params))) return nullptr;
  return result;
}

std::unique_ptr<ResultSet> ListTables(const QueryOptions& options, std::optional<SqlError>& error) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options.source_db, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".dbf" &&
        entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
      names.push_back(Lower(file.substr(0, file.size() - 4)));
    }
  }
  if (ec) {
    error = Fail("HY000", "Cannot list the folder: " + ec.message());
    return nullptr;
  }
  std::sort(names.begin(), names.end());
  return std::make_unique<TableList>(std::move(names));
}

}  // namespace tarq::odbc
