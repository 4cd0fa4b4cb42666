// A file opened for shared reading. Every read is a copy made at an offset (pread(2), or
// ReadFile with an offset on Windows), never a view into a mapping: the ERP may cut or rewrite a
// table while we read it, and a read past the new end then comes back short instead of faulting
// the process. read_only_file.cpp is the POSIX side, read_only_file_win32.cpp the Windows one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "tarq/error.h"

namespace tarq::dbf {

class ReadOnlyFile {
 public:
  // Opens a regular file; links are followed only by the callers' own choice of path.
  static Expected<ReadOnlyFile> Open(const std::filesystem::path& path);
  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept
      : size_(std::exchange(other.size_, 0)), handle_(std::exchange(other.handle_, kNone)) {}
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
      Close();
      size_ = std::exchange(other.size_, 0);
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { Close(); }

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; gives the bytes read, fewer at the end of the file.
  Expected<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t size) const;
  // Reads exactly `size` bytes at `offset` into `out`; a file that ends sooner is an error.
  MaybeError ReadExact(std::uint64_t offset, std::size_t size, std::string& out) const;

 private:
  // The descriptor (POSIX) or the HANDLE (Windows); -1 is "none" on both.
  static constexpr std::intptr_t kNone = -1;
  void Close();

  std::uint64_t size_ = 0;
  std::intptr_t handle_ = kNone;
};

}  // namespace tarq::dbf
