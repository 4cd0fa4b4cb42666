// Whether a table's structural index may be believed. A tag is used only when it covers the
// table (as many entries as records, each record once, keys in order: the summary of one walk
// along its leaves, kept while the index file stays the same) and when a seek's entries, with
// the entry just before and just after them, name records that hold the keys the index gives
// them. An index found stale is remembered for its file and the table's file as they are
// (identity, size, modification time) and noted once on standard error; the caller scans.
// Each index's tag directory is kept too, so that a statement opens the index without reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tarq/dbf/cdx.h"
#include "tarq/error.h"
#include "tarq/platform/file_stamp.h"

namespace tarq::odbc {

using platform::FileStamp;
using platform::StampOf;
using platform::TooRecent;

// The pair of files an index belongs to, as they were when a statement opened them.
struct IndexFiles {
  std::filesystem::path index;
  FileStamp index_stamp;
  std::filesystem::path table;
  FileStamp table_stamp;
};

// True when the index was found stale while both files were as they are now.
bool IsStale(const IndexFiles& files);

// Remembers the index as stale for the files as they are, and notes it on standard error
// unless it was noted since the index last served a seek.
void MarkStale(const IndexFiles& files, const std::string& why);

// The index served a seek: a later staleness is noted again.
void MarkHealthy(const IndexFiles& files);

// The tag's summary, walked once for each state of the index file; `pad` as the reader takes
// it (a blank for character keys, 0 for integer ones).
Expected<dbf::TagSummary> SummaryOf(const dbf::CompoundIndex& index, const dbf::IndexTag& tag,
                                    char pad, const IndexFiles& files);

// The index file opened with its tag directory as an earlier statement read it, while the file
// stays the same (files.index_stamp); else read afresh, and kept for the next statement.
Expected<dbf::CompoundIndex> OpenIndex(const IndexFiles& files);

// Writes one line on standard error, as the driver gives its notes.
void Note(const std::string& text);

}  // namespace tarq::odbc
