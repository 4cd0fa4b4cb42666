// Host name and executable location on Windows.
#include "tarq/platform/host.h"

#include <windows.h>

#include "tarq/platform/wide.h"

namespace tarq::platform {

Expected<std::string> Hostname() {
  wchar_t buffer[256];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size))
    return Error(SystemMessage(GetLastError()));
  return Narrow(std::wstring_view(buffer, size));
}

Expected<std::string> ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return Error("cannot find the executable: " + SystemMessage(GetLastError()));
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);  // truncated: try with more room
  }
}

Expected<std::string> ExecutableFolder() {
  auto p = ExecutablePath();
  if (!p) return p.error();
  std::string::size_type slash = p->find_last_of("\\/");
  if (slash == std::string::npos) return Error("cannot find the executable's folder: " + *p);
  return p->substr(0, slash);
}

}  // namespace tarq::platform
