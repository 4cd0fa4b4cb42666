// The driver's use of a table's structural compound index: finding a tag whose key is exactly
// a list of character fields (same fields joined with "+", byte order), or one integer (I)
// field (4-byte keys), ascending, no FOR, not UNIQUE, and seeking a key in it. The index is a hint:
// a seek is believed only when the tag covers the table and the records it names hold its keys
// (index_health.h). A missing, damaged, stale or unusable index only means "no help": it is noted
// on the process's standard error and the caller scans instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index_health.h"
#include "tarq/dbf/cdx.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {

class TableIndex {
 public:
  // Opens the table's structural index when the table says it has one.
  explicit TableIndex(const dbf::Table& table);

  // The tag whose key is `fields` (in this order), or nothing.
  const dbf::IndexTag* FindTag(const std::vector<const dbf::Field*>& fields) const;

  // The 0-based record numbers under `key` (blank-padded characters, or dbf::IntegerKey for an
  // integer field) in ascending record order, each checked against
  // `table` (the table this index was opened for; `fields` make the tag's key). An empty list
  // when no entry has the key; nothing when the index cannot be believed (damaged or stale:
  // noted). Either way but a list, the caller scans.
  std::optional<std::vector<std::uint32_t>> Seek(const dbf::Table& table, const dbf::IndexTag& tag,
                                                 const std::vector<const dbf::Field*>& fields,
                                                 std::string_view key);

 private:
  void Broken(const std::string& why);
  std::optional<dbf::CompoundIndex> index_;
  IndexFiles files_;
};

// Writes `text` on standard error the first time the process notes something of `file`.
void NoteOnce(const std::string& file, const std::string& text);

}  // namespace tarq::odbc
