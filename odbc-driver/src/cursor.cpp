// The cursor: the FROM table's records (all of them, or those the index gives for a
// "columns == constant" or "integer field = integer" condition), each joined with the matching
// records of the joined table (found by scanning, or by seeking its index with the FROM record's
// value). A seek is used only when the index covers the table and its records hold its keys
// (index_lookup.h); a record found through it is still tested against every condition like a
// scanned one, and deleted records stay hidden. When the index gives no row or cannot be believed,
// the table is scanned: a stale or damaged index can cost time but never change a row.
#include <algorithm>

#include "select_result.h"

namespace tarq::odbc {
namespace {

constexpr std::uint32_t kChunkBytes = 1 << 20;

}  // namespace

void RecordSource::Scan(const dbf::Table& table) {
  table_ = &table;
  listed_ = false;
  list_.clear();
  list_pos_ = 0;
  next_ = 0;
  chunk_ = {};  // the buffer stays for the next pass
  chunk_first_ = 0;
}

void RecordSource::List(const dbf::Table& table, std::vector<std::uint32_t> records) {
  Scan(table);
  listed_ = true;
  list_ = std::move(records);
}

const char* RecordSource::Next(std::optional<SqlError>& error) {
  const dbf::Table& table = *table_;
  const std::size_t length = table.record_length();
  std::uint32_t index;
  std::uint32_t count = 1;
  if (listed_) {
    // Records beyond the count read at opening were added since: the scan would not see them.
    while (list_pos_ < list_.size() && list_[list_pos_] >= table.record_count()) ++list_pos_;
    if (list_pos_ >= list_.size()) return nullptr;
    index = list_[list_pos_++];
    // Records listed one after another in the file (a note's items) are read with one read.
    while (list_pos_ - 1 + count < list_.size() && list_[list_pos_ - 1 + count] == index + count &&
           index + count < table.record_count() && (count + 1) * length <= kChunkBytes) {
      ++count;
    }
  } else {
    if (next_ >= table.record_count()) return nullptr;
    index = next_++;
    count = std::max<std::uint32_t>(1, kChunkBytes / static_cast<std::uint32_t>(length));
  }
  const bool in_chunk = index >= chunk_first_ && index - chunk_first_ < chunk_.size() / length;
  if (!in_chunk) {
    auto chunk = table.ReadRecords(index, count, buffer_);
    if (!chunk) {
      error = Fail("HY000", chunk.error().text());
      return nullptr;
    }
    if (chunk->empty()) {
      // The file ended sooner than its header said: a scan stops there, as with a table
      // being appended to; a record named by the index is gone, which is an error.
      if (listed_) {
        error = Fail("HY000", table.path().filename().string() + ": record " +
                                  std::to_string(index + 1) +
                                  " is no longer in the file (the table is being rewritten)");
      }
      return nullptr;
    }
    chunk_ = *chunk;
    chunk_first_ = index;
  }
  return chunk_.data() + static_cast<std::size_t>(index - chunk_first_) * length;
}

// The FROM table's records: through its index when a "columns == constant" condition over
// character fields, or "integer field = integer", matches a tag and the index has the key, else
// by scanning. The first condition with a tag decides.
void SelectResult::StartLeft() {
  // Nothing when no tag has the fields' key; else whether the index gave the records.
  auto seek = [&](const std::vector<const dbf::Field*>& fields,
                  std::string_view key) -> std::optional<bool> {
    if (!indexes_[0]) indexes_[0].emplace(tables_[0]);
    const dbf::IndexTag* tag = indexes_[0]->FindTag(fields);
    if (!tag) return std::nullopt;
    auto found = indexes_[0]->Seek(tables_[0], *tag, fields, key);
    if (!found || found->empty()) return false;
    sources_[0].List(tables_[0], std::move(*found));
    return true;
  };
  std::optional<bool> tried;
  for (const Matcher& m : left_matchers_) {
    if (tried) break;
    if (!m.never && !m.negate) tried = seek(m.fields, m.expected);
  }
  for (const BoundCondition& c : left_conditions_) {
    if (tried) break;
    if (c.op == CompareOp::kNotEqual) continue;
    const Bound* column = &c.left;
    const Bound* constant = &c.right;
    if (column->tables == 0) std::swap(column, constant);
    const dbf::Field* field = IntegerField(*column);
    Value v;
    if (!field || constant->tables != 0 || Eval(*constant, v)) continue;
    if (const auto key = IntegerFieldKey(v)) tried = seek({field}, *key);
  }
  if (tried.value_or(false)) return;
  sources_[0].Scan(tables_[0]);
}

bool SelectResult::NextLeft(std::optional<SqlError>& error) {
  for (;;) {
    const char* rec = sources_[0].Next(error);
    if (!rec) return false;
    if (skip_deleted_ && *rec == '*') continue;
    if (!std::all_of(left_matchers_.begin(), left_matchers_.end(),
                     [&](const Matcher& m) { return m.Test(rec); })) {
      continue;
    }
    current_[0] = tables_[0].RecordFrom(std::string_view(rec, tables_[0].record_length()));
    bool passed = true;
    for (const BoundCondition& c : left_conditions_) {
      if ((error = Test(c, passed)) || !passed) break;
    }
    if (error) return false;
    if (passed) return true;
  }
}

// The joined table's candidates for the current FROM record: through the index on the ON
// condition's fields when it has the key, else every record.
void SelectResult::StartRight() {
  std::optional<std::string> key;
  Value v;
  if (join_tag_ && !Eval(*join_key_, v)) {
    if (join_integer_) {
      key = IntegerFieldKey(v);
    } else if (v.kind == ValueKind::kText) {
      const bool fits = v.text.size() <= join_key_width_ ||
                        v.text.substr(join_key_width_).find_first_not_of(' ') == std::string::npos;
      if (fits) {
        key.emplace(v.text.substr(0, std::min(v.text.size(), join_key_width_)));
        key->resize(join_key_width_, ' ');
      }
    }
  }
  if (key) {
    auto found = indexes_[1]->Seek(tables_[1], *join_tag_, join_fields_, *key);
    if (found && !found->empty()) {
      sources_[1].List(tables_[1], std::move(*found));
      return;
    }
  }
  sources_[1].Scan(tables_[1]);
}

bool SelectResult::NextRight(std::optional<SqlError>& error) {
  for (;;) {
    const char* rec = sources_[1].Next(error);
    if (!rec) return false;
    if (skip_deleted_ && *rec == '*') continue;
    current_[1] = tables_[1].RecordFrom(std::string_view(rec, tables_[1].record_length()));
    bool passed = true;
    for (const BoundCondition& c : join_conditions_) {
      if ((error = Test(c, passed)) || !passed) break;
    }
    if (error) return false;
    if (passed) return true;
  }
}

bool SelectResult::Fetch(std::optional<SqlError>& error) {
  if (empty_) return false;
  if (!started_) {
    started_ = true;
    StartLeft();
  }
  for (;;) {
    if (!left_open_) {
      current_[1].reset();
      if (!NextLeft(error)) {
        current_[0].reset();
        return false;
      }
      left_open_ = true;
      left_matched_ = false;
      if (tables_.size() > 1) StartRight();
    }
    if (tables_.size() == 1) {
      left_open_ = false;
    } else if (NextRight(error)) {
      left_matched_ = true;
    } else {
      if (error) return false;
      left_open_ = false;
      current_[1].reset();
      if (left_matched_) continue;
    }
    bool passed = true;
    for (const BoundCondition& c : after_join_) {
      if ((error = Test(c, passed)) || !passed) break;
    }
    if (error) return false;
    if (passed) return true;
  }
}

}  // namespace tarq::odbc
