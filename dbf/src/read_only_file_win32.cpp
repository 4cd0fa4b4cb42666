// Shared, read-only file access by copies: the Windows side. The file is opened with every
// sharing mode, so the ERP keeps writing, renaming and packing its tables while we read; each
// read names its own offset, so reads never share a file position.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "read_only_file.h"

namespace tarq::dbf {
namespace {

// The system's text of a Windows error code, in UTF-8 without the trailing line break.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    const int len =
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                        nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Expected<ReadOnlyFile> ReadOnlyFile::Open(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error(path.string() + ": " + SystemText(GetLastError()));
  ReadOnlyFile opened;
  opened.handle_ = reinterpret_cast<std::intptr_t>(file);  // closed by the destructor from here
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    return Error(path.string() + ": " + SystemText(GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error(path.string() + ": not a regular file");
  }
  opened.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return opened;
}

void ReadOnlyFile::Close() {
  if (handle_ != kNone) CloseHandle(AsHandle(std::exchange(handle_, kNone)));
}

Expected<std::size_t> ReadOnlyFile::ReadAt(std::uint64_t offset, char* out,
                                           std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), out + done, want, &got, &where)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return Error(SystemText(err));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace tarq::dbf
