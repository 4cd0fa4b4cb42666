// Files that survive a power cut whole, on Linux: write, fsync, rename, fsync of the folder.
#include "tarq/platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace tarq::platform {
namespace {

namespace fs = std::filesystem;

Error SystemError(std::string_view what, const fs::path& path, int code) {
  return Error(std::string(what) + " " + path.string() + ": " +
               std::system_category().message(code));
}

// A folder's entries (a rename into it) reach the disk only with an fsync of the folder.
MaybeError SyncFolder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SystemError("cannot open", folder, errno);
  const int failed = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (failed != 0) return SystemError("cannot flush", folder, failed);
  return std::nullopt;
}

}  // namespace

DurableFile::DurableFile(fs::path temp, std::intptr_t handle)
    : temp_(std::move(temp)), handle_(handle) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : temp_(std::move(other.temp_)), handle_(std::exchange(other.handle_, -1)) {}

DurableFile::~DurableFile() { Discard(); }

Expected<DurableFile> DurableFile::Create(const fs::path& temp, bool owner_only) {
  // An owner-only file is made anew: one left behind may have other rights, or readers.
  if (owner_only) ::unlink(temp.c_str());
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (owner_only ? O_EXCL : 0),
             owner_only ? 0600 : 0644);
  if (fd < 0) return SystemError("cannot create", temp, errno);
  return DurableFile(temp, fd);
}

void DurableFile::Discard() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  std::error_code ignored;  // what is left of an unfinished write is never read
  fs::remove(temp_, ignored);
}

MaybeError DurableFile::Write(std::string_view bytes) {
  if (handle_ < 0) return Error("write after commit: " + temp_.string());
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("cannot write", temp_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

MaybeError DurableFile::Commit(const fs::path& target) {
  if (handle_ < 0) return Error("commit after commit: " + temp_.string());
  const int fd = static_cast<int>(handle_);
  if (::fsync(fd) != 0) {
    const int code = errno;
    Discard();
    return SystemError("cannot flush", temp_, code);
  }
  handle_ = -1;
  if (::close(fd) != 0) {
    const int code = errno;
    std::error_code ignored;
    fs::remove(temp_, ignored);
    return SystemError("cannot close", temp_, code);
  }
  if (auto err = RenameDurably(temp_, target)) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
    return err;
  }
  return std::nullopt;
}

MaybeError RenameDurably(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SystemError("cannot rename", from, errno);
  return SyncFolder(to);
}

}  // namespace tarq::platform
