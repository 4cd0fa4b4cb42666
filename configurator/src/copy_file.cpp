// Copying one file for the save, and making its folder, on Linux (POSIX): lstat, link(2),
// then a byte copy flushed with fsync (see save.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "save.h"

namespace tarq::config {
namespace {

// Gives a file a second place on disk, by hard link if possible and byte by byte otherwise.
// CopyFile checks both names before it changes anything, and copyFileContents does the copying
// when no link can be made. Fd owns the descriptors of that copy and closes them on every return
// path, skipping the -1 of a failed open. Its Close leaves -1 behind, so the destructor does not
// close the same descriptor again.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and gives the outcome.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Error PathError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

// The file mode as text: type and special-bit letters, then the nine permission letters
// ("drwxr-xr-x", "-rw-r--r--", "Dcrw-rw-rw-" for a character device).
std::string ModeText(mode_t mode) {
  std::string out;
  if (S_ISDIR(mode)) out += 'd';
  if (S_ISLNK(mode)) out += 'L';
  if (S_ISBLK(mode) || S_ISCHR(mode)) out += 'D';
  if (S_ISFIFO(mode)) out += 'p';
  if (S_ISSOCK(mode)) out += 'S';
  if (mode & S_ISUID) out += 'u';
  if (mode & S_ISGID) out += 'g';
  if (S_ISCHR(mode)) out += 'c';
  if (mode & S_ISVTX) out += 't';
  // The dash appears only when no letter was added, so a regular file with mode 04755 reads
  // "urwxr-xr-x".
  if (out.empty()) out += '-';
  static constexpr char kRwx[] = "rwxrwxrwx";
  // Goes from bit 8, the owner's read bit, down to bit 0: 0640 has bits 8, 7 and 5 set and gives
  // "rw-r-----".
  for (int i = 0; i < 9; ++i) out += (mode & (1u << (8 - i))) ? kRwx[i] : '-';
  return out;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

MaybeError CopyFile(const std::string& src, const std::string& dst) {
  struct stat sfi {};
  if (::lstat(src.c_str(), &sfi) != 0) return PathError("lstat", src, errno);
  if (!S_ISREG(sfi.st_mode))
    return Error("CopyFile: non-regular source file " + BaseName(src) + " (\"" +
                 ModeText(sfi.st_mode) + "\")");
  struct stat dfi {};
  if (::lstat(dst.c_str(), &dfi) != 0) {
    if (errno != ENOENT) return PathError("lstat", dst, errno);
  } else {
    if (!S_ISREG(dfi.st_mode))
      return Error("CopyFile: non-regular destination file " + BaseName(dst) + " (\"" +
                   ModeText(dfi.st_mode) + "\")");
    // Has to come before the byte copy, whose O_TRUNC would empty src if both names led to one
    // file. A link left by an earlier run ends here.
    if (sfi.st_dev == dfi.st_dev && sfi.st_ino == dfi.st_ino) return std::nullopt;
  }
  // After a link both names share one file, so a later in-place write through either shows in
  // both. Linking fails when dst exists or lies on another file system, and then the bytes are
  // copied.
  if (::link(src.c_str(), dst.c_str()) == 0) return std::nullopt;
  return copyFileContents(src, dst);
}

MaybeError copyFileContents(const std::string& src, const std::string& dst) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return PathError("open", src, errno);
  // The mode 0666, less the umask, applies only to a new file; an existing dst is emptied and
  // keeps its permission bits.
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return PathError("open", dst, errno);

  MaybeError result;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = PathError("read", src, errno);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && !result;) {
      ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        result = PathError("write", dst, errno);
      else
        done += w;
    }
    if (result) break;
  }
  if (!result && ::fsync(out.get()) != 0) result = PathError("sync", dst, errno);
  if (out.Close() != 0 && !result) result = PathError("close", dst, errno);
  return result;  // src closes with `in`; its outcome does not matter
}

MaybeError MakeFolder(const std::string& path) {
  // Makes the last folder of the path only, so its parent must exist. EEXIST counts as success,
  // which lets a save be repeated.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return PathError("mkdir", path, errno);
  return std::nullopt;
}

}  // namespace tarq::config
