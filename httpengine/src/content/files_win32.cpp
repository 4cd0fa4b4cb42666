// The POSIX file calls of static file serving over the Win32 file API (see files_win32.h).
#include "files_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <ctime>

#include "tarq/path.h"

namespace tarq::http::detail {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::time_t UnixTime(const FILETIME& ft) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<std::time_t>(ticks / 10000000ULL - 11644473600ULL);
}

}  // namespace

int OpenForReading(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    errno = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME
                ? ENOENT
                : EACCES;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  if (!ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(size), &n, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(n);
}

int FileStat(int fd, struct stat* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(HandleOf(fd), &info)) {
    errno = EIO;
    return -1;
  }
  *st = {};
  const bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  st->st_mode = dir ? S_IFDIR : S_IFREG;
  st->st_size = static_cast<decltype(st->st_size)>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  st->st_mtime = static_cast<decltype(st->st_mtime)>(UnixTime(info.ftLastWriteTime));
  return 0;
}

bool ListFolder(int fd, std::vector<FolderEntry>* entries) {
  wchar_t path[32768];
  DWORD n = GetFinalPathNameByHandleW(HandleOf(fd), path, static_cast<DWORD>(std::size(path)),
                                      FILE_NAME_NORMALIZED);
  if (n == 0 || n >= std::size(path)) return false;
  std::wstring pattern(path, n);
  pattern += L"\\*";
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    entries->push_back(
        {PathToUtf8(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

}  // namespace tarq::http::detail
