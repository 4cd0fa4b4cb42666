// Tags chosen by their key expression, seeks, and the once-only notes of unusable indexes.
#include "index_lookup.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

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
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

TableIndex::TableIndex(const dbf::Table& table) {
  if (!table.has_structural_index()) return;
  const auto path = table.StructuralIndexPath();
  if (!path) {
    NoteOnce(table.path().string(),
             table.path().string() +
                 ": the table's structural index (.cdx) is missing; the table is read without it");
    return;
  }
  auto opened = dbf::CompoundIndex::Open(*path);
  if (!opened) {
    NoteOnce(path->string(), path->string() + ": cannot be used (" + opened.error().text() +
                                 "); the table is read without it");
    return;
  }
  index_ = std::move(*opened);
}

const dbf::IndexTag* TableIndex::FindTag(const std::vector<const dbf::Field*>& fields) const {
  if (!index_ || fields.empty()) return nullptr;
  std::string wanted;
  std::size_t width = 0;
  for (const dbf::Field* f : fields) {
    if (f->type != 'C') return nullptr;
    wanted += (wanted.empty() ? "" : "+") + Normalized(f->name);
    width += f->length;
  }
  for (const dbf::IndexTag& tag : index_->tags()) {
    const bool plain = tag.filter.empty() && !(tag.options & dbf::kIndexHasFor) &&
                       !tag.descending && tag.ByteOrder(width);
    if (plain && Normalized(tag.expression) == wanted) return &tag;
  }
  return nullptr;
}

std::optional<std::vector<std::uint32_t>> TableIndex::Seek(const dbf::IndexTag& tag,
                                                           std::string_view key) {
  if (!index_) return std::nullopt;
  auto found = index_->Find(tag, key);
  if (!found) {
    Broken(found.error().text());
    return std::nullopt;
  }
  std::sort(found->begin(), found->end());
  found->erase(std::unique(found->begin(), found->end()), found->end());
  return std::move(*found);
}

void TableIndex::Broken(const std::string& why) {
  NoteOnce(index_->path().string(), index_->path().string() + ": cannot be used (" + why +
                                        "); the table is read without it");
  index_.reset();
}

}  // namespace tarq::odbc
