// Files that survive a power cut whole, on Windows: WriteFile, FlushFileBuffers, then
// MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the disk
// (a folder cannot be flushed on its own there).
#include <windows.h>

#include <algorithm>
#include <utility>

#include "tarq/platform/durable_file.h"
#include "tarq/platform/wide.h"

namespace tarq::platform {
namespace {

namespace fs = std::filesystem;

Error SystemError(std::string_view what, const fs::path& path, DWORD code) {
  return Error(std::string(what) + " " + Narrow(path.wstring()) + ": " + SystemMessage(code));
}

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

DurableFile::DurableFile(fs::path temp, std::intptr_t handle)
    : temp_(std::move(temp)), handle_(handle) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : temp_(std::move(other.temp_)), handle_(std::exchange(other.handle_, -1)) {}

DurableFile::~DurableFile() { Discard(); }

Expected<DurableFile> DurableFile::Create(const fs::path& temp, bool /*owner_only*/) {
  // No sharing: nobody reads a file that is still being written.
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SystemError("cannot create", temp, GetLastError());
  return DurableFile(temp, reinterpret_cast<std::intptr_t>(h));
}

void DurableFile::Discard() {
  if (handle_ == -1) return;
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  DeleteFileW(temp_.c_str());  // what is left of an unfinished write is never read
}

MaybeError DurableFile::Write(std::string_view bytes) {
  if (handle_ == -1) return Error("write after commit: " + Narrow(temp_.wstring()));
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), bytes.data(), chunk, &written, nullptr))
      return SystemError("cannot write", temp_, GetLastError());
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

MaybeError DurableFile::Commit(const fs::path& target) {
  if (handle_ == -1) return Error("commit after commit: " + Narrow(temp_.wstring()));
  if (!FlushFileBuffers(AsHandle(handle_))) {
    const DWORD code = GetLastError();
    Discard();
    return SystemError("cannot flush", temp_, code);
  }
  HANDLE h = AsHandle(std::exchange(handle_, -1));
  if (!CloseHandle(h)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp_.c_str());
    return SystemError("cannot close", temp_, code);
  }
  if (auto err = RenameDurably(temp_, target)) {
    DeleteFileW(temp_.c_str());
    return err;
  }
  return std::nullopt;
}

MaybeError RenameDurably(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return SystemError("cannot rename", from, GetLastError());
  return std::nullopt;
}

}  // namespace tarq::platform
