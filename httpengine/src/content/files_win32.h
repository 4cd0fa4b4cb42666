// Windows only: the few POSIX file calls that static file serving uses, over the Win32 file API
// (directories can be opened and listed, reads at an offset never move a shared position).
// Declared in tarq::http::detail, where they are found before the C runtime's own names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarq::http::detail {

// Opens a file or a folder for reading; -1 with errno set when it cannot be opened.
int OpenForReading(const std::string& path);
// Reads up to `size` bytes at `offset`; the count read, 0 at the end, -1 on failure.
long pread(int fd, void* buffer, std::size_t size, std::int64_t offset);
// Kind (S_IFDIR or S_IFREG), size and modification time of an open file or folder.
int FileStat(int fd, struct stat* st);

struct FolderEntry {
  std::string name;
  bool is_dir = false;
};
// The entries of an open folder, without "." and ".."; false when it cannot be read.
bool ListFolder(int fd, std::vector<FolderEntry>* entries);

}  // namespace tarq::http::detail
