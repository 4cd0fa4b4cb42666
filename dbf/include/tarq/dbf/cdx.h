// Visual FoxPro compound indexes (.cdx): the tag directory and each tag's compact B-tree of
// 512-byte nodes (interior nodes with whole keys, leaves with bit-packed record numbers and
// keys compressed against their neighbours). The reader copies each node it needs from the
// file and checks every count, offset and length against the node and the file: a damaged
// index is an error of the index, never a read out of bounds. The writer builds the same
// structure from sorted keys, for tests, the demo and the sample company.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarq/dbf/values.h"
#include "tarq/error.h"

namespace tarq::dbf {

// Index options (byte 14 of a tag header).
inline constexpr std::uint8_t kIndexUnique = 0x01;
inline constexpr std::uint8_t kIndexHasFor = 0x08;
inline constexpr std::uint8_t kIndexCompact = 0x20;
inline constexpr std::uint8_t kIndexCompound = 0x40;

struct IndexTag {
  std::string name;        // as stored in the tag directory (upper case), blanks removed
  std::string expression;  // the key expression as written ("TIPODOC+NUMDOC")
  std::string filter;      // the FOR expression, empty when there is none
  std::uint16_t key_length = 0;
  std::uint8_t options = 0;  // kIndex*
  bool descending = false;
  bool folds_case = false;  // byte 499: keys were folded to upper case
  std::uint32_t header_offset = 0;
  std::uint32_t root = 0;  // file offset of the tag's root node

  // True when the tag's character keys, built from fields `width` bytes wide in all, are in
  // byte order (FoxPro's MACHINE collation): one key byte per character and no case folding.
  // Every other collation takes two key bytes per character, so its key is twice as long.
  bool ByteOrder(std::size_t width) const { return !folds_case && key_length == width; }
};

// One entry of a tag: its key and the 0-based record number it names.
struct IndexEntry {
  std::string key;
  std::uint32_t record = 0;
};

// What one walk along a tag's leaves finds: how many entries there are, whether their keys
// never go down, and whether their record numbers are 1 to that count, each once (every record
// of a table, as a tag without FOR holds them).
struct TagSummary {
  std::uint64_t entries = 0;
  bool ordered = true;
  bool each_record_once = true;
};

class CompoundIndex {
 public:
  // Opens the file and reads its tag directory and every tag's header.
  static Expected<CompoundIndex> Open(const std::filesystem::path& path);
  // Opens the file with the tags that an earlier Open read from it, for a caller that knows
  // the file has not changed since: the tag directory is not read again.
  static Expected<CompoundIndex> Open(const std::filesystem::path& path,
                                      std::vector<IndexTag> tags);

  CompoundIndex(CompoundIndex&&) noexcept;
  CompoundIndex& operator=(CompoundIndex&&) noexcept;
  ~CompoundIndex();

  const std::filesystem::path& path() const;
  const std::vector<IndexTag>& tags() const;

  // The 0-based record numbers of the tag's entries whose key is `key` (key_length bytes), in
  // index order. `pad` is the byte that trailing compression stands for: a blank for
  // character keys, 0 for numeric and date keys.
  Expected<std::vector<std::uint32_t>> Find(const IndexTag& tag, std::string_view key,
                                            char pad = ' ') const;

  // Every entry of the tag in index order: key and 0-based record number.
  Expected<std::vector<std::pair<std::string, std::uint32_t>>> Entries(const IndexTag& tag,
                                                                       char pad = ' ') const;

  // The entries next to `key` in index order, for a caller that checks a seek against the
  // table: the last entry below `key` (when there is one), then every entry from the first one
  // not below it up to and including the first one above it (when there is one). Nothing when
  // every key is below `key`. The leaves are followed both ways, and each link must agree
  // with its neighbour's link back.
  Expected<std::vector<IndexEntry>> Around(const IndexTag& tag, std::string_view key,
                                           char pad = ' ') const;

  // One walk along the tag's leaves; the entries are counted, not kept.
  Expected<TagSummary> Summarize(const IndexTag& tag, char pad = ' ') const;

 private:
  struct State;
  explicit CompoundIndex(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// The 8-byte key of a number (N, F, B, I, Y fields) or a date (its Julian day number): the
// IEEE double, big-endian, with the sign bit set for values >= 0 and every bit inverted for
// negative ones, so that byte order is numeric order.
std::string NumericKey(double value);
std::string DateKey(const Date& date);
// The 4-byte key of an integer (I) field: big-endian with the sign bit flipped.
std::string IntegerKey(std::int32_t value);

// One tag to write: its name (up to 10 characters), its key expression as text, and its
// keys, one per record, each `key_length` bytes, concatenated in record order.
struct IndexTagData {
  std::string name;
  std::string expression;
  std::uint16_t key_length = 0;
  std::string keys;
};

// Writes (replacing) a compound index with the given tags: ascending, byte order, no FOR,
// character keys padded with blanks.
MaybeError WriteCompoundIndex(const std::filesystem::path& path,
                              const std::vector<IndexTagData>& tags);

}  // namespace tarq::dbf
