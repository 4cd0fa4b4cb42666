// A note's record in docum, locked against other writers for as long as this object lives (a
// byte-range lock on the record, see record_file.h), with its status read and written in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "record_file.h"
#include "tarq/error.h"

namespace tarq::standin {

class NoteLock {
 public:
  // Opens docum for writing and waits for the lock on record `record`.
  static Expected<NoteLock> Acquire(const std::filesystem::path& docum, std::uint32_t record);
  NoteLock(NoteLock&&) noexcept = default;
  NoteLock& operator=(NoteLock&&) = delete;
  ~NoteLock() = default;  // unlocks and closes

  // The record's "status" as stored now (re-read under the lock).
  Expected<int> Status() const;
  // Writes a new status into the record and flushes it to disk.
  MaybeError SetStatus(int status);

 private:
  NoteLock(RecordFile file, std::uint32_t status_offset, std::uint16_t status_length)
      : file_(std::move(file)), status_offset_(status_offset), status_length_(status_length) {}
  RecordFile file_;
  std::uint64_t record_offset_ = 0;
  std::uint32_t status_offset_;
  std::uint16_t status_length_;
};

}  // namespace tarq::standin
