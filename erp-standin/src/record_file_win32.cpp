// A table file with a locked byte range on Windows (see record_file.h): reads and writes at an
// offset, LockFileEx waited for, FlushFileBuffers.
#include <windows.h>

#include <utility>

#include "record_file.h"
#include "tarq/platform/wide.h"

namespace tarq::standin {
namespace {

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

Error SystemReason() { return Error(platform::SystemMessage(GetLastError())); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

Expected<RecordFile> RecordFile::Open(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string name = platform::Narrow(path.native());
  if (file == INVALID_HANDLE_VALUE)
    return Error("No se pudo abrir " + name + ": " + platform::SystemMessage(GetLastError()));
  return RecordFile(reinterpret_cast<Handle>(file), std::move(name));
}

RecordFile::~RecordFile() {
  if (handle_ == kNoHandle) return;
  if (locked_length_ > 0) {
    OVERLAPPED at = At(locked_offset_);
    UnlockFileEx(AsHandle(handle_), 0, locked_length_, 0, &at);
  }
  CloseHandle(AsHandle(handle_));
}

MaybeError RecordFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  DWORD got = 0;
  OVERLAPPED at = At(offset);
  if (!ReadFile(AsHandle(handle_), data, static_cast<DWORD>(size), &got, &at) || got != size)
    return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  DWORD put = 0;
  OVERLAPPED at = At(offset);
  if (!WriteFile(AsHandle(handle_), data, static_cast<DWORD>(size), &put, &at) || put != size)
    return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::Flush() {
  if (!FlushFileBuffers(AsHandle(handle_))) return SystemReason();
  return std::nullopt;
}

MaybeError RecordFile::Lock(std::uint64_t offset, std::uint32_t length) {
  OVERLAPPED at = At(offset);
  if (!LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, length, 0, &at))
    return SystemReason();
  locked_offset_ = offset;
  locked_length_ = length;
  return std::nullopt;
}

}  // namespace tarq::standin
