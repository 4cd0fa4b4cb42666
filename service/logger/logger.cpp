// The service log "TARQapi.log" beside the executable: opened once, kept open, every entry
// appended whole under one lock.
#include "logger/logger.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>

#include "tarq/platform/wide.h"
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace tarq::logger {
namespace {

std::mutex g_mutex;
int g_fd = -1;

std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

}  // namespace

MaybeError Open(const std::string& folder) {
#ifdef _WIN32
  std::string path = folder + "\\TARQapi.log";
  int fd =
      ::_wopen(platform::Widen(path).c_str(),
               _O_RDWR | _O_CREAT | _O_APPEND | _O_NOINHERIT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  std::string path = folder + "/TARQapi.log";
  // The process's umask applies: under the usual one the log is not writable by others.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
#endif
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  std::lock_guard lock(g_mutex);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = fd;
  return std::nullopt;
}

void Println(std::string_view text) {
  std::string entry = "[TARQapi]" + Stamp();
  entry.append(text);
  if (entry.empty() || entry.back() != '\n') entry += '\n';
  std::lock_guard lock(g_mutex);
  if (g_fd < 0) {
    // Before the log is open (tests, early faults) the entry still reaches someone.
    std::fwrite(entry.data(), 1, entry.size(), stderr);
    return;
  }
  const char* p = entry.data();
  std::size_t left = entry.size();
  while (left > 0) {
    ssize_t n = ::write(g_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "TARQapi.log: write failed: %s\n", std::strerror(errno));
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(args);
  Println(text);
}

}  // namespace tarq::logger
