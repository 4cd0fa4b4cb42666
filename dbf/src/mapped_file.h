// A file mapped read-only into memory and kept open, unmapped and closed on destruction. An
// empty file maps to an empty view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "tarq/error.h"

namespace tarq::dbf {

class MappedFile {
 public:
  static Expected<MappedFile> Open(const std::filesystem::path& path);
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view data() const { return {static_cast<const char*>(addr_), size_}; }
  // Reads up to `size` bytes at `offset` with the file's own reads (pread(2), ReadFile): a
  // sequential pass over a large file costs less this way than touching the mapping page by
  // page. Gives the bytes read.
  Expected<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t size) const;

 private:
  void* addr_ = nullptr;
  std::size_t size_ = 0;
#ifdef _WIN32
  void* file_ = nullptr;  // the file's HANDLE (mapped_file_win32.cpp)
#else
  int fd_ = -1;
#endif
};

}  // namespace tarq::dbf
