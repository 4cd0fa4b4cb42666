// A table file opened for reading and writing at offsets, with one byte range locked against
// other writers: fcntl's open-file-description lock on Linux, LockFileEx on Windows. The lock
// lasts until the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "tarq/error.h"

namespace tarq::standin {

class RecordFile {
 public:
  // Failures read "No se pudo abrir <path>: <the system's reason>".
  static Expected<RecordFile> Open(const std::filesystem::path& path);
  RecordFile(RecordFile&& o) noexcept
      : handle_(std::exchange(o.handle_, kNoHandle)),
        name_(std::move(o.name_)),
        locked_offset_(o.locked_offset_),
        locked_length_(o.locked_length_) {}
  RecordFile& operator=(RecordFile&&) = delete;
  ~RecordFile();  // unlocks and closes

  // The path as the messages name it.
  const std::string& name() const { return name_; }

  // Each fails with the system's reason alone, also when fewer bytes than asked moved.
  MaybeError ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
  MaybeError WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  MaybeError Flush();
  // Waits for the exclusive lock on `length` bytes at `offset`; one range a file.
  MaybeError Lock(std::uint64_t offset, std::uint32_t length);

 private:
  // A descriptor on Linux, a HANDLE on Windows.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  RecordFile(Handle handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  Handle handle_;
  std::string name_;
  std::uint64_t locked_offset_ = 0;
  std::uint32_t locked_length_ = 0;
};

}  // namespace tarq::standin
