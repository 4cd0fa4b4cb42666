// Tags chosen by their key expression, seeks checked against the table, and the once-only
// notes of unusable indexes.
#include "index_lookup.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "folder_listing.h"

namespace tarq::odbc {
namespace {

std::string Normalized(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

void NoteOnce(const std::string& file, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> noted;
  const std::lock_guard lock(mutex);
  if (!noted.insert(file).second) return;
  Note(text);
}

TableIndex::TableIndex(const dbf::Table& table) {
  if (!table.has_structural_index()) return;
  const auto& table_path = table.path();
  const auto path = FindPlainFile(table_path.has_parent_path() ? table_path.parent_path() : ".",
                                  table_path.stem().string() + ".cdx");
  if (!path) {
    NoteOnce(table.path().string(),
             table.path().string() +
                 ": the table's structural index (.cdx) is missing; the table is read without it");
    return;
  }
  // Stamped before reading: a change made meanwhile shows in the next statement's stamps.
  const auto index_stamp = StampOf(*path);
  const auto table_stamp = StampOf(table.path());
  if (!index_stamp || !table_stamp) return;  // gone meanwhile: the scan says what remains
  IndexFiles files{*path, *index_stamp, table.path(), *table_stamp};
  auto opened = OpenIndex(files);
  if (!opened) {
    NoteOnce(path->string(), path->string() + ": cannot be used (" + opened.error().text() +
                                 "); the table is read without it");
    return;
  }
  index_ = std::move(*opened);
  files_ = std::move(files);
}

const dbf::IndexTag* TableIndex::FindTag(const std::vector<const dbf::Field*>& fields) const {
  if (!index_ || fields.empty()) return nullptr;
  std::string wanted;
  std::size_t width = 0;
  // One integer field: a key of 4 bytes; else character fields only.
  const bool integer = fields.size() == 1 && fields[0]->type == 'I' && fields[0]->length == 4;
  for (const dbf::Field* f : fields) {
    if (f->type != 'C' && !integer) return nullptr;
    wanted += (wanted.empty() ? "" : "+") + Normalized(f->name);
    width += f->length;
  }
  for (const dbf::IndexTag& tag : index_->tags()) {
    // A FOR filter or UNIQUE (the first record of each key only) leaves records out; a tag is
    // used only when its keys compare in byte order.
    const bool plain = tag.filter.empty() &&
                       !(tag.options & (dbf::kIndexHasFor | dbf::kIndexUnique)) &&
                       !tag.descending && tag.ByteOrder(width);
    if (plain && Normalized(tag.expression) == wanted) return &tag;
  }
  return nullptr;
}

std::optional<std::vector<std::uint32_t>> TableIndex::Seek(
    const dbf::Table& table, const dbf::IndexTag& tag, const std::vector<const dbf::Field*>& fields,
    std::string_view key) {
  if (!index_ || IsStale(files_)) return std::nullopt;
  // Trailing compression stands for blanks in character keys, for zero bytes in integer ones.
  const bool integer = fields.size() == 1 && fields[0]->type == 'I';
  const char pad = integer ? '\0' : ' ';
  auto stale = [&](const std::string& why) -> std::optional<std::vector<std::uint32_t>> {
    MarkStale(files_, why);
    return std::nullopt;
  };
  // The tag must know every record of the table, each once, in key order.
  auto summary = SummaryOf(*index_, tag, pad, files_);
  if (!summary) {
    Broken(summary.error().text());
    return std::nullopt;
  }
  if (!summary->ordered) return stale("the keys of tag " + tag.name + " are out of order");
  const std::uint32_t records = table.record_count();
  if (!summary->each_record_once || summary->entries != records) {
    return stale("the table has " + std::to_string(records) + " records; tag " + tag.name +
                 " has " + std::to_string(summary->entries) + " entries" +
                 (summary->each_record_once ? "" : ", not one for each record"));
  }
  // The key's entries, with the entry before and the entry after them.
  auto around = index_->Around(tag, key, pad);
  if (!around) {
    Broken(around.error().text());
    return std::nullopt;
  }
  const std::vector<dbf::IndexEntry>& entries = *around;
  std::size_t i = 0;
  if (i < entries.size() && entries[i].key < key) ++i;
  std::vector<std::uint32_t> found;
  for (; i < entries.size() && entries[i].key == key; ++i) found.push_back(entries[i].record);
  if (i < entries.size() && (entries[i].key < key || i + 1 < entries.size())) {
    return stale("the keys of tag " + tag.name + " are out of order");
  }
  if (found.empty()) return found;  // a miss: the caller scans, the index may lack the key
  // Each of them read back: its record must hold the key the index gives it. Records close
  // together (a note's items and the notes beside it) are read with one read.
  const auto [least, most] = std::minmax_element(
      entries.begin(), entries.end(),
      [](const dbf::IndexEntry& a, const dbf::IndexEntry& b) { return a.record < b.record; });
  constexpr std::uint32_t kMostSpan = 64;
  std::vector<char> buffer;
  std::string_view span;
  std::uint32_t span_first = 0;
  if (!entries.empty() && most->record - least->record < kMostSpan && least->record < records) {
    auto bytes = table.ReadRecords(least->record, most->record - least->record + 1, buffer);
    if (bytes) {
      span = *bytes;
      span_first = least->record;
    }
  }
  std::vector<char> single;
  std::string actual;
  const std::size_t length = table.record_length();
  for (const dbf::IndexEntry& entry : entries) {
    if (entry.record >= records) {
      return stale("tag " + tag.name + " names record " + std::to_string(entry.record + 1));
    }
    std::optional<std::string_view> bytes;
    if (entry.record >= span_first && (entry.record - span_first + 1) * length <= span.size()) {
      bytes = span.substr((entry.record - span_first) * length, length);
    } else {
      auto read = table.ReadRecords(entry.record, 1, single);
      if (read) bytes = *read;
    }
    if (!bytes || bytes->empty()) return std::nullopt;  // the scan reports what it meets
    actual.clear();
    for (const dbf::Field* f : fields) {
      const std::string_view raw = bytes->substr(f->offset, f->length);
      if (integer) {
        actual = dbf::IntegerKey(dbf::DecodeInteger(raw));
      } else {
        actual.append(raw);
      }
    }
    if (actual != entry.key) {
      return stale("record " + std::to_string(entry.record + 1) +
                   " does not hold the key that tag " + tag.name + " gives it");
    }
  }
  std::sort(found.begin(), found.end());
  if (std::adjacent_find(found.begin(), found.end()) != found.end()) {
    return stale("tag " + tag.name + " names a record twice");
  }
  MarkHealthy(files_);
  return found;
}

void TableIndex::Broken(const std::string& why) {
  NoteOnce(index_->path().string(), index_->path().string() + ": cannot be used (" + why +
                                        "); the table is read without it");
  index_.reset();
}

}  // namespace tarq::odbc
