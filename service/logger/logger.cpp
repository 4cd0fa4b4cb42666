// The service log "TARQapi.log" beside the executable: opened once, kept open, every entry
// appended whole under one lock. Other processes (a "stop" verb while the service runs) append
// to the same file: on Linux through O_APPEND; on Windows through a handle with append access
// only (FILE_APPEND_DATA without FILE_WRITE_DATA), so that every write lands at the end of the
// file as one piece, whatever the others write meanwhile.
#include "logger/logger.h"

#ifdef _WIN32
#include <windows.h>

#include "tarq/path.h"
#include "tarq/platform/wide.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "tarq/local_time.h"

namespace tarq::logger {
namespace {

std::mutex g_mutex;
#ifdef _WIN32
HANDLE g_file = INVALID_HANDLE_VALUE;
bool IsOpen() { return g_file != INVALID_HANDLE_VALUE; }
#else
int g_fd = -1;
bool IsOpen() { return g_fd >= 0; }
#endif

std::string Stamp() { return FormatLocalTime("%Y/%m/%d %H:%M:%S "); }

}  // namespace

#ifdef _WIN32
MaybeError Open(const std::string& folder) {
  const std::string path = folder + "\\TARQapi.log";
  // Read and append, shared with the other processes that log; the handle is not inherited.
  HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), FILE_GENERIC_READ | FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Error("open " + path + ": " + platform::SystemMessage(GetLastError()));
  std::lock_guard lock(g_mutex);
  if (IsOpen()) CloseHandle(g_file);
  g_file = file;
  return std::nullopt;
}

namespace {
// One WriteFile per entry: with append access it lands at the end of the file whole.
void WriteEntry(const std::string& entry) {
  DWORD written = 0;
  if (!WriteFile(g_file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr)) {
    std::fprintf(stderr, "TARQapi.log: write failed: %s\n",
                 platform::SystemMessage(GetLastError()).c_str());
  } else if (written != entry.size()) {
    const std::string text = "TARQapi.log: write failed: " + std::to_string(written) + " of " +
                             std::to_string(entry.size()) + " bytes written\n";
    std::fputs(text.c_str(), stderr);
  }
}
}  // namespace
#else
MaybeError Open(const std::string& folder) {
  std::string path = folder + "/TARQapi.log";
  // The process's umask applies: under the usual one the log is not writable by others.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  std::lock_guard lock(g_mutex);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = fd;
  return std::nullopt;
}

namespace {
void WriteEntry(const std::string& entry) {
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
}  // namespace
#endif

void Println(std::string_view text) {
  std::string entry = "[TARQapi]" + Stamp();
  entry.append(text);
  if (entry.empty() || entry.back() != '\n') entry += '\n';
  std::lock_guard lock(g_mutex);
  if (!IsOpen()) {
    // Before the log is open (tests, early faults) the entry still reaches someone.
    std::fwrite(entry.data(), 1, entry.size(), stderr);
    return;
  }
  WriteEntry(entry);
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
