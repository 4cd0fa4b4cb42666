// What tells that a file has changed: its identity (the device and inode on Linux, the volume
// serial number and file index on Windows), its size and its last write time. A cache keyed by
// a file's stamp is kept while the stamp stays the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarq::platform {

struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;  // in the system's own unit and epoch; compare stamps only
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file (or folder) now; nothing when it cannot be read.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// True when the stamp's write time is within the last two seconds. File systems keep write times
// in coarse steps, so a second change within the step of the first leaves the stamp as it was:
// a stamp this recent is not trusted to key a cache.
bool TooRecent(const FileStamp& stamp);

}  // namespace tarq::platform
