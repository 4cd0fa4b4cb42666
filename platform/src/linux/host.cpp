// Host name and executable location on Linux.
#include "tarq/platform/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarq::platform {

Expected<std::string> Hostname() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Error(std::strerror(errno));
  return std::string(buf);
}

Expected<std::string> ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("cannot find the executable: " + ec.message());
  return p.string();
}

Expected<std::string> ExecutableFolder() {
  auto p = ExecutablePath();
  if (!p) return p.error();
  return std::filesystem::path(*p).parent_path().string();
}

}  // namespace tarq::platform
