// Writing "config.json" on Windows (see config_file.h): the old file stays whole until the new
// one is complete on disk. The bytes go to a new file in the same folder, flushed, then moved
// over the old one with MoveFileEx (replace, write through). Paths are UTF-8 texts.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>

#include "config_file.h"
#include "tarq/platform/wide.h"

namespace tarq::config {
namespace {

Error FileError(std::string_view op, const std::string& path, DWORD code) {
  return Error(std::string(op) + " " + path + ": " + platform::SystemMessage(code));
}

}  // namespace

MaybeError WriteConfigFile(const std::string& path, std::string_view bytes) {
  std::random_device random;
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = path + suffix + ".tmp";
    file = CreateFileW(platform::Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return FileError("open", temp, GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE) return FileError("open", temp, ERROR_FILE_EXISTS);

  MaybeError result;
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    result = FileError("write", temp, GetLastError());
  if (!result && !FlushFileBuffers(file)) result = FileError("sync", temp, GetLastError());
  if (!CloseHandle(file) && !result) result = FileError("close", temp, GetLastError());
  if (!result && !MoveFileExW(platform::Widen(temp).c_str(), platform::Widen(path).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = FileError("rename", path, GetLastError());
  if (result) DeleteFileW(platform::Widen(temp).c_str());
  return result;
}

}  // namespace tarq::config
