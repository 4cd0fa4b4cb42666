// File stamps from GetFileInformationByHandle: the volume serial number and the file index
// identify the file on its volume, with write times as FILETIME (100-nanosecond intervals since
// 1601, UTC). The file is opened for its attributes only, sharing everything, so the ERP's own
// opens are never refused while a stamp is taken; FILE_FLAG_BACKUP_SEMANTICS opens folders too.
#include <windows.h>

#include "tarq/platform/file_stamp.h"

namespace tarq::platform {
namespace {

std::int64_t Join(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  FileStamp stamp;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.file = static_cast<std::uint64_t>(Join(info.nFileIndexHigh, info.nFileIndexLow));
  stamp.size = static_cast<std::uint64_t>(Join(info.nFileSizeHigh, info.nFileSizeLow));
  stamp.written = Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

bool TooRecent(const FileStamp& stamp) {
  constexpr std::int64_t kMargin = 2 * 10'000'000;  // two seconds in 100-nanosecond steps
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return stamp.written > Join(now.dwHighDateTime, now.dwLowDateTime) - kMargin;
}

}  // namespace tarq::platform
