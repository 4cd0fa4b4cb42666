// Writing DBF tables: Visual FoxPro (0x30, or 0x32 with V/Q fields) and dBASE III (0x03, or
// 0x83 with memos), with memo files, deleted records, null flags and a code-page mark.
// Records stream to disk as they are appended; Close() writes the final record count and, when
// the table has index tags, its structural compound index (.cdx).
// Character values are bytes, written as given (the caller encodes them, e.g. Windows-1252).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tarq/dbf/values.h"
#include "tarq/error.h"

namespace tarq::dbf {

enum class Format {
  kVisualFoxPro,  // 0x30 (0x32 when a V or Q field is present), .FPT memos
  kDBase3,        // 0x03 (0x83 with memos), .DBT memos; types C N F D L M only
};

struct FieldSpec {
  std::string name;       // up to 10 ASCII characters
  char type = 'C';        // C N F D L I B Y T M G V Q
  int length = 0;         // C N F V Q: required; the other types have fixed lengths
  int decimals = 0;       // N F
  bool nullable = false;  // Visual FoxPro only
};

// A tag of the structural index: its name (up to 10 characters) and its key, character fields
// joined with "+" ("tipodoc+numdoc"). Keys are kept in byte order, ascending, without FOR.
struct IndexTagSpec {
  std::string name;
  std::string expression;
};

struct TableSpec {
  Format format = Format::kVisualFoxPro;
  std::uint8_t code_page_mark = 0x03;  // 0x03: Windows-1252
  std::vector<FieldSpec> fields;
  std::vector<IndexTagSpec> index_tags;  // Visual FoxPro only; deleted records are indexed too
};

// A value to write. Null is std::monostate (the field must be nullable, else it is written
// blank). `Raw` is copied byte for byte into the field (padded with blanks or cut), for
// fixtures that need a broken value.
struct Null {};
struct Raw {
  std::string bytes;
};
using Value = std::variant<Null, std::string, double, std::int64_t, bool, Date, DateTime, Raw>;

class TableWriter {
 public:
  // Creates (replacing) the table and, when it has memo fields, its memo file beside it
  // (.fpt or .dbt, same base name in lower case as the table's extension case).
  static Expected<TableWriter> Create(const std::filesystem::path& path, TableSpec spec);

  TableWriter(TableWriter&&) noexcept;
  TableWriter& operator=(TableWriter&&) noexcept;
  ~TableWriter();  // closes when Close() was not called; errors then go unnoticed

  // One value per field, in field order. A value that does not fit its field (a number too
  // wide, a text too long for V, a wrong kind of value) is an error and nothing is written.
  // Texts longer than a C field are cut.
  MaybeError AppendRecord(const std::vector<Value>& values, bool deleted = false);

  // Writes the record count, the end-of-file mark and the index, and closes the files.
  MaybeError Close();

 private:
  struct State;
  explicit TableWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace tarq::dbf
