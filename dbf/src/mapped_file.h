// A file mapped read-only into memory, unmapped on destruction. An empty file maps to an
// empty view.
#pragma once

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

 private:
  void* addr_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tarq::dbf
