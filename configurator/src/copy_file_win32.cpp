// Copying one file for the save, and making its folder, on Windows (see save.h): the file
// identities compared through GetFileInformationByHandle, CreateHardLink, then a byte copy
// flushed with FlushFileBuffers. Paths are UTF-8 texts.
#include <windows.h>
#undef CopyFile  // the system's macro for CopyFileW; ours is tarq::config::CopyFile

#include <string>
#include <utility>

#include "save.h"
#include "tarq/platform/wide.h"

namespace tarq::config {
namespace {

using platform::Widen;

// Gives a file a second name through a hard link, or copies its bytes when Windows refuses the
// link. CopyFile first takes an Info of each path from Stat, which settles whether both are plain
// files and whether they are already the same one. copyFileContents then works on two File handles
// and flushes the result. Failures carry the system's code, turned into text here together with
// the operation and the path.
Error PathError(std::string_view op, const std::string& path, DWORD code) {
  return Error(std::string(op) + " " + path + ": " + platform::SystemMessage(code));
}

// Owns one handle, with INVALID_HANDLE_VALUE as the empty state that CreateFileW also returns on
// failure. Close resets to that state, so the destructor does not close the handle a second time.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE h_;
};

std::string BaseName(const std::string& path) {
  // Accepts both separators, as Windows paths may mix them; a path with neither is already the
  // bare name.
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file mode as text, as the ERP's own tools print it ("drwxrwxrwx", "-r--r--r--").
std::string ModeText(DWORD attributes) {
  std::string out = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "d" : "";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) out += "L";
  if (out.empty()) out = "-";
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Windows has no separate owner, group and other bits here, so one triple is repeated three
  // times. The read-only attribute counts for files only: a read-only file gives "-r--r--r--", a
  // directory "drwxrwxrwx" either way.
  const std::string rwx = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "rwx"
                          : read_only                             ? "r--"
                                                                  : "rw-";
  return out + rwx + rwx + rwx;
}

// The volume serial number and the two halves of the file index together identify a file, as
// device and inode do on POSIX.
struct Info {
  DWORD attributes = 0;
  DWORD volume = 0, index_high = 0, index_low = 0;
};

// The file's attributes and identity, without following a final link; the failure's code.
DWORD Stat(const std::string& path, Info* info) {
  // Access 0 asks for metadata only. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  File f(CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valid()) return GetLastError();
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(f.get(), &fi)) return GetLastError();
  *info = {fi.dwFileAttributes, fi.dwVolumeSerialNumber, fi.nFileIndexHigh, fi.nFileIndexLow};
  return ERROR_SUCCESS;
}

bool Regular(const Info& i) {
  return (i.attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

MaybeError CopyFile(const std::string& src, const std::string& dst) {
  Info s;
  if (DWORD err = Stat(src, &s); err != ERROR_SUCCESS) return PathError("stat", src, err);
  if (!Regular(s))
    return Error("CopyFile: non-regular source file " + BaseName(src) + " (\"" +
                 ModeText(s.attributes) + "\")");
  Info d;
  if (DWORD err = Stat(dst, &d); err != ERROR_SUCCESS) {
    // A destination that does not exist yet is no error here; if its folder is missing too, the
    // copy below fails and reports it.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      return PathError("stat", dst, err);
  } else {
    if (!Regular(d))
      return Error("CopyFile: non-regular destination file " + BaseName(dst) + " (\"" +
                   ModeText(d.attributes) + "\")");
    // Has to precede the byte copy, which would otherwise be opening a single file as both source
    // and destination.
    if (s.volume == d.volume && s.index_high == d.index_high && s.index_low == d.index_low)
      return std::nullopt;
  }
  // Fails when dst already exists or is on another volume. On success no bytes move, and both
  // names stand for one file from then on.
  if (CreateHardLinkW(Widen(dst).c_str(), Widen(src).c_str(), nullptr)) return std::nullopt;
  return copyFileContents(src, dst);
}

MaybeError copyFileContents(const std::string& src, const std::string& dst) {
  File in(CreateFileW(Widen(src).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return PathError("open", src, GetLastError());
  // Share mode 0 keeps others from opening dst while it is being written; CREATE_ALWAYS empties an
  // existing file.
  File out(CreateFileW(Widen(dst).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return PathError("open", dst, GetLastError());

  MaybeError result;
  char buf[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buf, sizeof buf, &n, nullptr)) {
      result = PathError("read", src, GetLastError());
      break;
    }
    if (n == 0) break;
    DWORD written = 0;
    // A short count is treated as a failure, so there is no inner loop for partial writes.
    if (!WriteFile(out.get(), buf, n, &written, nullptr) || written != n) {
      result = PathError("write", dst, GetLastError());
      break;
    }
  }
  // Flushed before closing, because a successful close alone does not mean the data has reached
  // the disk.
  if (!result && !FlushFileBuffers(out.get())) result = PathError("sync", dst, GetLastError());
  if (!out.Close() && !result) result = PathError("close", dst, GetLastError());
  return result;  // src closes with `in`; its outcome does not matter
}

MaybeError MakeFolder(const std::string& path) {
  // Creates a single level, so the parent must exist; a name already present counts as success.
  if (!CreateDirectoryW(Widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return PathError("mkdir", path, GetLastError());
  return std::nullopt;
}

}  // namespace tarq::config
