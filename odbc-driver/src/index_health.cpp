// The process's memory of indexes: each tag's summary for the index file as it is, and the
// indexes found stale, with the note given once for each time an index turns stale.
#include "index_health.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace tarq::odbc {
namespace {

struct IndexState {
  FileStamp summarized;                                      // the index file the summaries are of
  std::map<std::uint32_t, dbf::TagSummary> summaries;        // by the tag header's offset
  std::optional<std::pair<FileStamp, FileStamp>> stale_for;  // index and table stamps
  bool noted = false;
  std::optional<FileStamp> tags_of;  // the index file the tags were read from
  std::vector<dbf::IndexTag> tags;
};

// A company folder holds a few dozen tables: more states than this are forgotten at once.
constexpr std::size_t kMostIndexes = 512;

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, IndexState>& States() {
  static std::map<std::string, IndexState> states;
  return states;
}

IndexState& StateOf(const std::filesystem::path& index) {
  auto& states = States();
  if (states.size() >= kMostIndexes && !states.contains(index.string())) states.clear();
  return states[index.string()];
}

}  // namespace

bool IsStale(const IndexFiles& files) {
  const std::lock_guard lock(Lock());
  const auto it = States().find(files.index.string());
  return it != States().end() &&
         it->second.stale_for == std::pair{files.index_stamp, files.table_stamp};
}

void MarkStale(const IndexFiles& files, const std::string& why) {
  bool note = false;
  {
    const std::lock_guard lock(Lock());
    IndexState& state = StateOf(files.index);
    state.stale_for = std::pair{files.index_stamp, files.table_stamp};
    note = !std::exchange(state.noted, true);
  }
  if (note) {
    Note(files.index.string() + ": does not agree with " + files.table.filename().string() + " (" +
         why + "); the table is read without it until either file changes");
  }
}

void MarkHealthy(const IndexFiles& files) {
  const std::lock_guard lock(Lock());
  const auto it = States().find(files.index.string());
  if (it != States().end()) it->second.noted = false;
}

Expected<dbf::TagSummary> SummaryOf(const dbf::CompoundIndex& index, const dbf::IndexTag& tag,
                                    char pad, const IndexFiles& files) {
  {
    const std::lock_guard lock(Lock());
    IndexState& state = StateOf(files.index);
    if (state.summarized == files.index_stamp) {
      const auto it = state.summaries.find(tag.header_offset);
      if (it != state.summaries.end()) return it->second;
    }
  }
  // Walked without the lock: another statement may walk the same tag meanwhile.
  auto summary = index.Summarize(tag, pad);
  if (!summary) return summary;
  const std::lock_guard lock(Lock());
  IndexState& state = StateOf(files.index);
  if (!(state.summarized == files.index_stamp)) {
    state.summarized = files.index_stamp;
    state.summaries.clear();
  }
  state.summaries[tag.header_offset] = *summary;
  return summary;
}

Expected<dbf::CompoundIndex> OpenIndex(const IndexFiles& files) {
  {
    const std::lock_guard lock(Lock());
    IndexState& state = StateOf(files.index);
    if (state.tags_of == files.index_stamp)
      return dbf::CompoundIndex::Open(files.index, state.tags);
  }
  auto opened = dbf::CompoundIndex::Open(files.index);
  // A stamp this recent may not show the next change: the tags are read again next time.
  if (!opened || TooRecent(files.index_stamp)) return opened;
  const std::lock_guard lock(Lock());
  IndexState& state = StateOf(files.index);
  state.tags_of = files.index_stamp;
  state.tags = opened->tags();
  return opened;
}

void Note(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace tarq::odbc
