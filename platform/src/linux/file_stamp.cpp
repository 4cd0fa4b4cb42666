// File stamps from stat(2), with write times in nanoseconds since the Unix epoch.
#include "tarq/platform/file_stamp.h"

#include <sys/stat.h>

#include <chrono>

namespace tarq::platform {

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.file = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

bool TooRecent(const FileStamp& stamp) {
  constexpr std::int64_t kMargin = 2'000'000'000;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return stamp.written > now - kMargin;
}

}  // namespace tarq::platform
