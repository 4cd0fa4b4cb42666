// A note's record in docum, locked against other writers for as long as this object lives (a
// byte-range lock on the record: fcntl's open-file-description lock on Linux, LockFileEx on
// Windows), with its status read and written in place.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tarq/error.h"

namespace tarq::standin {

class NoteLock {
 public:
  // Opens docum for writing and waits for the lock on record `record`.
  static Expected<NoteLock> Acquire(const std::filesystem::path& docum, std::uint32_t record);
  NoteLock(NoteLock&&) noexcept;
  NoteLock& operator=(NoteLock&&) = delete;
  ~NoteLock();  // unlocks and closes

  // The record's "status" as stored now (re-read under the lock).
  Expected<int> Status() const;
  // Writes a new status into the record and flushes it to disk.
  MaybeError SetStatus(int status);

 private:
  // The open docum: a descriptor on Linux, a HANDLE on Windows.
  using File = std::intptr_t;
  static constexpr File kNoFile = -1;

  NoteLock(File file, std::uint64_t record_offset, std::uint32_t status_offset,
           std::uint16_t status_length);
  File file_;
  std::uint64_t record_offset_;
  std::uint32_t status_offset_;
  std::uint16_t status_length_;
  std::uint32_t record_length_ = 0;
};

}  // namespace tarq::standin
