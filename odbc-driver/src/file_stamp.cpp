// File stamps from stat(2), and the clock they are compared with.
#include "file_stamp.h"

#include <sys/stat.h>

#include <chrono>

namespace tarq::odbc {

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

bool TooRecent(const FileStamp& stamp) {
  // Two seconds: far beyond the step of any local file system's clock (FAT's is two seconds).
  constexpr std::int64_t kMargin = 2'000'000'000;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return stamp.modified_ns > now - kMargin;
}

}  // namespace tarq::odbc
