// What tells that a file or folder has changed: its identity (device and inode), size and
// modification time, as stat(2) gives them. The driver's caches are keyed by it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarq::odbc {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; nothing when it cannot be read.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// True when the stamp may not show a change made just now: file systems keep modification
// times in coarse steps, so a change within the same step as an earlier one leaves the stamp as
// it was. A stamp whose time is this recent is not trusted to key a cache.
bool TooRecent(const FileStamp& stamp);

}  // namespace tarq::odbc
