// Shared, read-only file access by copies: the POSIX side (pread), and what both sides share.
#include "read_only_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tarq::dbf {

#ifndef _WIN32

// Opens a regular file, notes its size at that moment and then serves positioned reads that share
// no file position. ReadAt takes short reads and the end of the file as normal, while ReadExact,
// built on it and used on both systems, turns a short result into an error. Close runs from the
// destructor and from move assignment.
Expected<ReadOnlyFile> ReadOnlyFile::Open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    return Error(path.string() + ": " + (err ? std::strerror(err) : "not a regular file"));
  }
  ReadOnlyFile file;
  file.handle_ = fd;
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// The handle is set to kNone as it is closed, so a second call does nothing.
void ReadOnlyFile::Close() {
  if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

Expected<std::size_t> ReadOnlyFile::ReadAt(std::uint64_t offset, char* out,
                                           std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

#endif  // !_WIN32

// On failure out still has the full size asked for, its tail zeros or older contents, so use it
// only when no error comes back.
MaybeError ReadOnlyFile::ReadExact(std::uint64_t offset, std::size_t size, std::string& out) const {
  out.resize(size);
  auto got = ReadAt(offset, out.data(), size);
  if (!got) return got.error();
  if (*got != size) return Error("the file ends sooner than it did when it was opened");
  return std::nullopt;
}

}  // namespace tarq::dbf
