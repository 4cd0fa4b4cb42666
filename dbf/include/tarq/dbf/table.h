// Reading DBF tables (dBASE III, FoxPro 2, Visual FoxPro): a table is opened for shared reading
// and every record and memo value is read as a copy, checked against what the file holds, so a
// truncated, broken or shrinking file gives an error, never a read out of bounds or a fault.
// Opening reads the header afresh: the ERP appends records and rewrites the record count while
// we read, so open the table again for each pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarq/error.h"

namespace tarq::dbf {

// Visual FoxPro field flags (byte 18 of a field descriptor).
inline constexpr std::uint8_t kFlagSystem = 0x01;
inline constexpr std::uint8_t kFlagNullable = 0x02;
inline constexpr std::uint8_t kFlagBinary = 0x04;

struct Field {
  std::string name;           // as stored (ASCII; compare without regard to case)
  char type = 'C';            // C N F D L I B Y T M G V Q, or '0' for _NullFlags
  std::uint32_t offset = 0;   // offset inside the record, the deletion flag being byte 0
  std::uint16_t length = 0;   // bytes in the record (C fields may exceed 255)
  std::uint8_t decimals = 0;  // N, F: decimal places
  std::uint8_t flags = 0;     // kFlag* (Visual FoxPro)
  int null_bit = -1;          // bit in _NullFlags telling a null value, -1 when none
  int varlength_bit = -1;     // V, Q: bit telling "real length in the last byte", -1 when none
};

class Table;

// One record of a table: a copy of its bytes, read from a Table that must outlive it.
class Record {
 public:
  bool deleted() const { return bytes_.front() == '*'; }
  // The record's bytes, deletion flag included.
  std::string_view bytes() const { return bytes_; }
  // The field's stored bytes (a character field: blank-padded, in the table's code page).
  std::string_view Raw(const Field& field) const {
    return bytes().substr(field.offset, field.length);
  }
  // The same by field name (any letter case); nothing when the table has no such field.
  std::optional<std::string_view> Raw(std::string_view field_name) const;
  // True when the field's null bit is set (never for tables without _NullFlags).
  bool IsNull(const Field& field) const;
  // V and Q: the stored bytes cut to their real length; other types: Raw(field).
  std::string_view VarData(const Field& field) const;

 private:
  friend class Table;
  Record(const Table& table, std::string bytes) : table_(&table), bytes_(std::move(bytes)) {}
  const Table* table_;
  std::string bytes_;
};

class Table {
 public:
  // Opens the file and reads its header. A missing file, a broken header or descriptors that
  // do not add up to the record length give an error naming the file.
  static Expected<Table> Open(const std::filesystem::path& path);

  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  ~Table();

  const std::filesystem::path& path() const;
  std::uint8_t version() const;         // byte 0: 0x03, 0x83, 0xF5, 0x30, 0x31, 0x32
  bool is_visual_foxpro() const;        // 0x30, 0x31, 0x32
  std::uint8_t code_page_mark() const;  // byte 29
  // Byte 28 has the "structural compound index" bit (Visual FoxPro and FoxPro 2 tables).
  bool has_structural_index() const;
  // The structural index beside the table: same base name, ".cdx" in any letter case, a plain
  // file (links are not followed); nothing when there is none.
  std::optional<std::filesystem::path> StructuralIndexPath() const;
  int code_page() const;  // Windows code page of the mark (0 when none/unknown)

  // The user's fields, in record order; the hidden _NullFlags field is not among them.
  const std::vector<Field>& fields() const;
  // A user field by name, without regard to letter case; nullptr when there is none.
  const Field* FindField(std::string_view name) const;

  std::uint32_t header_record_count() const;  // as the header says
  // Records actually present: the header's count, or fewer when the file is shorter.
  std::uint32_t record_count() const;
  bool truncated() const;  // the file holds fewer records than the header says
  std::uint16_t record_length() const;

  // Record `index` (< record_count()), deleted or not. A record that the file no longer
  // holds (the table was cut since it was opened) is an error.
  Expected<Record> ReadRecord(std::uint32_t index) const;
  // The same for callers that only list live records: a record the file no longer holds
  // reads as a deleted one.
  Record record(std::uint32_t index) const;
  // A record from bytes that ReadRecords gave (record_length() bytes).
  Record RecordFrom(std::string_view bytes) const;

  // Copies records [first, first + count) into `buffer` with one read, for sequential scans
  // (cheaper than faulting the mapping in page by page). Gives the whole records read, fewer
  // than asked when the file ends sooner; `count` is cut to record_count().
  Expected<std::string_view> ReadRecords(std::uint32_t first, std::uint32_t count,
                                         std::vector<char>& buffer) const;

  // Memo fields (M, G in FoxPro 2 / Visual FoxPro, M in dBASE III): the value's bytes.
  // An empty block pointer gives "". A missing or broken memo file, or a block beyond its end,
  // gives an error naming the field; so does a memo file cut while it is read.
  Expected<std::string> ReadMemo(const Record& record, const Field& field) const;

 private:
  friend class Record;
  struct State;
  explicit Table(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// Windows code page of a code-page mark (0x03 -> 1252 ...); 0 for none or an unknown mark.
int CodePageOfMark(std::uint8_t mark);

}  // namespace tarq::dbf
