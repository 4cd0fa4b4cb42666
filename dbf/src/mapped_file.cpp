// Read-only file mapping (POSIX mmap).
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarq::dbf {

// Open gets a descriptor, checks it with fstat, maps a non-empty file and hands descriptor and
// mapping to one object. From then on data() serves the mapping and ReadAt the descriptor, both
// freed by the destructor or by a move assignment. Move-only ownership means each is released
// once.
Expected<MappedFile> MappedFile::Open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    return Error(path.string() + ": " + (err ? std::strerror(err) : "not a regular file"));
  }
  MappedFile file;
  // mmap refuses a length of 0, so an empty file keeps a null address and size 0.
  if (st.st_size > 0) {
    void* addr =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      return Error(path.string() + ": " + std::strerror(err));
    }
    file.addr_ = addr;
    file.size_ = static_cast<std::size_t>(st.st_size);
  }
  // Ownership passes to the object only here, so the error returns above close fd by hand.
  file.fd_ = fd;
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the very view it is keeping.
  if (this != &other) {
    if (addr_) ::munmap(addr_, size_);
    if (fd_ >= 0) ::close(fd_);
    addr_ = std::exchange(other.addr_, nullptr);
    size_ = std::exchange(other.size_, 0);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (addr_) ::munmap(addr_, size_);
  if (fd_ >= 0) ::close(fd_);
}

// pread may give fewer bytes than asked, so the loop goes on until size is reached or a read gives
// 0, the end of the file.
Expected<std::size_t> MappedFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace tarq::dbf
