// Read-only file mapping on Windows (CreateFileMapping / MapViewOfFile); see mapped_file.h.
// The file is opened with every sharing mode, so the ERP and other readers keep working on it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "mapped_file.h"

namespace tarq::dbf {
namespace {

// Opens a file, maps it whole and hands out one object that owns both the handle and the view.
// Failures become text: the Windows error code is turned into the system's message in UTF-8, or
// "error N" when there is none, and Open puts the path in front. ReadAt does not touch the view;
// it reads through the handle at explicit offsets.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    const int len =
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                        nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

Error PathError(const std::filesystem::path& path, DWORD code) {
  return Error(path.string() + ": " + SystemText(code));
}

}  // namespace

Expected<MappedFile> MappedFile::Open(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathError(path, GetLastError());
  MappedFile mapped;
  mapped.file_ = file;  // closed by the destructor from here on
  BY_HANDLE_FILE_INFORMATION info{};
  // On an early return the error code is fetched before the destructor of mapped closes the
  // handle, so closing cannot change it.
  if (!GetFileInformationByHandle(file, &info)) return PathError(path, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Error(path.string() + ": not a regular file");
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // This can be true only where size_t is narrower than 64 bits.
  if (size > SIZE_MAX) return Error(path.string() + ": too large to map");
  // CreateFileMappingW fails on a file of length 0, so an empty file returns with its handle and
  // no view.
  if (size == 0) return mapped;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return PathError(path, GetLastError());
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  // Taken before CloseHandle, which may overwrite the thread's last error.
  const DWORD err = GetLastError();
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (view == nullptr) return PathError(path, err);
  mapped.addr_ = view;
  mapped.size_ = static_cast<std::size_t>(size);
  return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      file_(std::exchange(other.file_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The old view and handle go first, since the lines below overwrite the only copies of them.
    if (addr_) UnmapViewOfFile(addr_);
    if (file_) CloseHandle(file_);
    addr_ = std::exchange(other.addr_, nullptr);
    size_ = std::exchange(other.size_, 0);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (addr_) UnmapViewOfFile(addr_);
  if (file_) CloseHandle(file_);
}

Expected<std::size_t> MappedFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t pos = offset + done;
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a request for 2.5 GiB takes
    // at least three rounds.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, out + done, want, &got, &at)) {
      const DWORD err = GetLastError();
      // With an offset given, a read starting at or past the end fails with this code; it ends the
      // loop like a read of 0 bytes, and what was read so far is returned.
      if (err == ERROR_HANDLE_EOF) break;
      return Error(SystemText(err));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace tarq::dbf
