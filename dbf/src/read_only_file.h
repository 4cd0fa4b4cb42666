// A file opened for shared reading. Every read is a copy made with pread(2), never a view
// into a mapping: the ERP may cut or rewrite a table while we read it, and a read past the new
// end then comes back short instead of faulting the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tarq/error.h"

namespace tarq::dbf {

class ReadOnlyFile {
 public:
  // Opens a regular file; links are followed only by the callers' own choice of path.
  static Expected<ReadOnlyFile> Open(const std::filesystem::path& path);
  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; gives the bytes read, fewer at the end of the file.
  Expected<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t size) const;
  // Reads exactly `size` bytes at `offset` into `out`; a file that ends sooner is an error.
  MaybeError ReadExact(std::uint64_t offset, std::size_t size, std::string& out) const;

 private:
  std::uint64_t size_ = 0;
  int fd_ = -1;
};

}  // namespace tarq::dbf
