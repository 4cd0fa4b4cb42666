// The driver's use of a table's structural compound index: finding a tag whose key is exactly
// a list of character fields (same fields joined with "+", byte order, ascending, no FOR) and
// seeking a key in it. A missing, damaged or unusable index only means "no help": it is noted
// once per file on the process's standard error and the caller scans instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/dbf/cdx.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {

class TableIndex {
 public:
  // Opens the table's structural index when the table says it has one.
  explicit TableIndex(const dbf::Table& table);

  // The tag whose key is `fields` (in this order), or nothing.
  const dbf::IndexTag* FindTag(const std::vector<const dbf::Field*>& fields) const;

  // The 0-based record numbers under `key` in ascending record order; nothing when the index
  // cannot answer (it is damaged: noted once). An empty list when no entry has the key.
  std::optional<std::vector<std::uint32_t>> Seek(const dbf::IndexTag& tag, std::string_view key);

 private:
  void Broken(const std::string& why);
  std::optional<dbf::CompoundIndex> index_;
};

// Writes `text` on standard error the first time the process notes something of `file`.
void NoteOnce(const std::string& file, const std::string& text);

}  // namespace tarq::odbc
