// A table file with a locked byte range on Linux (see record_file.h): pread and pwrite, an
// open-file-description lock, fsync.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record_file.h"

namespace tarq::standin {
namespace {

Error SystemReason() { return Error(std::strerror(errno)); }

}  // namespace

Expected<RecordFile> RecordFile::Open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Error("No se pudo abrir " + path.string() + ": " + std::strerror(errno));
  return RecordFile(fd, path.string());
}

RecordFile::~RecordFile() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));  // closing drops the lock
}

MaybeError RecordFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  if (::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(size))
    return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(size))
    return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::Flush() {
  if (::fsync(static_cast<int>(handle_)) != 0) return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::Lock(std::uint64_t offset, std::uint32_t length) {
  // An open-file-description lock: it belongs to this descriptor alone, so no other descriptor
  // of the same file that the process closes can drop it (as it would a classic fcntl lock).
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = length;
  while (::fcntl(static_cast<int>(handle_), F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return SystemReason();
  locked_offset_ = offset;
  locked_length_ = length;
  return std::nullopt;
}

}  // namespace tarq::standin
