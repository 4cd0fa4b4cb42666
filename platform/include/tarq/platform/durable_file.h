// Files that survive a power cut whole: a file is written under a temporary name, its bytes
// flushed to the disk, then renamed into place, and the rename itself flushed, so that after a
// cut the target holds either its old content or the whole new one, never a part.
// Linux: fsync of the file, then of its folder. Windows: FlushFileBuffers, then MoveFileExW
// with MOVEFILE_WRITE_THROUGH, which returns once the rename is on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "tarq/error.h"

namespace tarq::platform {

class DurableFile {
 public:
  // Creates `temp` (emptied when it exists) for writing. `owner_only`: on Linux the file is made
  // readable and writable by its owner alone (0600) from its creation on; Windows files take the
  // access rights of their folder either way.
  static Expected<DurableFile> Create(const std::filesystem::path& temp, bool owner_only = false);
  DurableFile(DurableFile&& other) noexcept;
  DurableFile& operator=(DurableFile&&) = delete;
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;
  ~DurableFile();  // not committed: closes and removes the temporary file

  MaybeError Write(std::string_view bytes);
  // Flushes the bytes to the disk, closes the file and renames it to `target`, replacing it;
  // then flushes the rename. On a failure the temporary file is removed.
  MaybeError Commit(const std::filesystem::path& target);

 private:
  DurableFile(std::filesystem::path temp, std::intptr_t handle);
  void Discard();

  std::filesystem::path temp_;
  std::intptr_t handle_;  // the system's file handle or descriptor; -1 when none
};

// Renames `from` to `to` (replacing it) and flushes the rename to the disk.
MaybeError RenameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarq::platform
