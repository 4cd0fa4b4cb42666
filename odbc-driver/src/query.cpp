// The query engine's binding: a SELECT's tables opened, its columns and conditions resolved to
// fields, "columns == constant" turned into byte matchers (the scan's hot path compares the
// record's bytes in place and allocates nothing), and the indexes that can serve it chosen.
#include "query.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "folder_listing.h"
#include "format.h"
#include "select_result.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {
namespace fs = std::filesystem;
namespace {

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

namespace {
bool SameName(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }
}  // namespace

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
    case Expr::Kind::kStr: {
      // A width outside 1 to kStrMostWidth fails when the value is made (evaluate.cpp); the
      // column's size stays within that range whatever the statement says.
      const double width =
          b.args.size() > 1 && b.args[1].kind == Expr::Kind::kNumber ? b.args[1].number : 10;
      info.size = !(width >= 1)           ? 1
                  : width > kStrMostWidth ? kStrMostWidth
                                          : static_cast<std::uint64_t>(width);
      break;
    }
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
                                           const std::vector<Param>& params) {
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
  PlanJoinSeek();
  return std::nullopt;
}

std::optional<std::vector<const dbf::Field*>> CharacterFields(const Bound& b) {
  std::vector<const dbf::Field*> fields;
  auto collect = [&](const Bound& c) {
    if (c.kind != Expr::Kind::kColumn || c.field->type != 'C' || c.field->null_bit >= 0)
      return false;
    fields.push_back(c.field);
    return true;
  };
  if (b.kind == Expr::Kind::kConcat) {
    for (const Bound& a : b.args) {
      if (!collect(a)) return std::nullopt;
    }
  } else if (!collect(b)) {
    return std::nullopt;
  }
  if (b.tables != 1u && b.tables != 2u) return std::nullopt;  // all of one table
  return fields;
}

const dbf::Field* IntegerField(const Bound& b) {
  if (b.kind != Expr::Kind::kColumn || b.field->type != 'I' || b.field->length != 4 ||
      b.field->null_bit >= 0) {
    return nullptr;
  }
  return b.field;
}

std::optional<std::string> IntegerFieldKey(const Value& v) {
  constexpr auto kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
  if (v.kind == ValueKind::kInteger && v.integer >= kLeast && v.integer <= kMost) {
    return dbf::IntegerKey(static_cast<std::int32_t>(v.integer));
  }
  if (v.kind == ValueKind::kNumber && v.number == std::trunc(v.number) && v.number >= kLeast &&
      v.number <= kMost) {
    return dbf::IntegerKey(static_cast<std::int32_t>(v.number));
  }
  return std::nullopt;
}

// Turns "columns == constant" over character fields of the FROM table into a byte matcher.
bool SelectResult::TryMatcher(const BoundCondition& c) {
  const Bound* columns = &c.left;
  const Bound* constant = &c.right;
  if (columns->tables == 0) std::swap(columns, constant);
  if (constant->tables != 0) return false;
  auto fields = CharacterFields(*columns);
  if (!fields) return false;
  Value v;
  if (Eval(*constant, v) || v.kind != ValueKind::kText) return false;
  Matcher m;
  m.negate = c.op == CompareOp::kNotEqual;
  std::size_t width = 0;
  for (const dbf::Field* f : *fields) width += f->length;
  std::string expected(v.text.substr(0, std::min(width, v.text.size())));
  if (v.text.size() > width &&
      v.text.substr(width).find_first_not_of(' ') != std::string_view::npos) {
    m.never = true;
  }
  expected.resize(width, ' ');
  std::size_t at = 0;
  for (const dbf::Field* f : *fields) {
    m.segments.push_back({f->offset, f->length, at});
    at += f->length;
  }
  m.fields = std::move(*fields);
  m.expected = std::move(expected);
  left_matchers_.push_back(std::move(m));
  return true;
}

// The join "a = t.b" can seek t through a tag on b: the ON condition compares character
// fields, or one integer field, of the joined table with an expression of the FROM table alone.
void SelectResult::PlanJoinSeek() {
  if (join_conditions_.size() != 1) return;
  const BoundCondition& on = join_conditions_.front();
  if (on.op == CompareOp::kNotEqual) return;
  const Bound* joined = &on.left;
  const Bound* from = &on.right;
  if (joined->tables != 2u) std::swap(joined, from);
  if (joined->tables != 2u || (from->tables & 2u)) return;
  auto fields = CharacterFields(*joined);
  if (const dbf::Field* integer = IntegerField(*joined); !fields && integer) {
    fields.emplace(1, integer);
    join_integer_ = true;
  }
  if (!fields) return;
  indexes_[1].emplace(tables_[1]);
  join_tag_ = indexes_[1]->FindTag(*fields);
  join_key_ = from;
  join_key_width_ = 0;
  for (const dbf::Field* f : *fields) join_key_width_ += f->length;
  join_fields_ = *fields;
}

std::optional<fs::path> FindTable(const fs::path& folder, std::string_view name) {
  if (name.empty() || name.size() > 128) return std::nullopt;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return std::nullopt;
  }
  return FindPlainFile(folder, std::string(name) + ".dbf");
}

std::unique_ptr<ResultSet> StartQuery(const Select& select, const QueryOptions& options,
                                      const std::vector<Param>& params,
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
