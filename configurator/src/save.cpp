// The save and the copying of files into the company's directory.
#include "save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "service_control.h"
#include "tarq/platform/registry.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"

namespace tarq::config {
namespace {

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
  if (out.empty()) out += '-';
  static constexpr char kRwx[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out += (mode & (1u << (8 - i))) ? kRwx[i] : '-';
  return out;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

// Appends a text after the state paragraph of the status box.
void AppendStatus(Body& b, std::string_view html) { b.ui.AppendHtml(*b.estado, html, b.em); }

}  // namespace

Tarq TarqFromWindow(const Body& b) {
  Ui& ui = b.ui;
  Tarq t;
  t.Smtp.Pass = ProtectPassword(ui.Value(*b.tbPass), settings::PasswordKey());
  t.Smtp.Host = ui.Value(*b.tbHost);
  t.Smtp.User = ui.Value(*b.tbUserMail);
  t.Smtp.Port = ParsePort(ui.Value(*b.tbPortMail));
  t.Puerto = ui.Value(b.ById("dirPort"));
  t.TarqDir = ui.Value(*b.tbDir);
  t.EmpresaDir = ui.Value(*b.selectEmp);
  t.Sucursal = ui.Value(*b.selectSuc);
  t.UserTarq = ui.Value(*b.selectUsr);
  return t;
}

void btnTestClick(Body& b) {
  PararServicio(b);

  Tarq t = TarqFromWindow(b);
  MaybeError written = WriteConfigFile(std::string(kConfigFileName), EncodeTarq(t));

  auto install = platform::registry::GetString(platform::registry::Hive::kCurrentUser,
                                               "Software\\Tarq\\TARQAPI", "InstallPath");
  if (!install) {
    std::string why = written ? "no se pudo escribir config.json (" + written->text() + ")"
                              : "config.json se guardó";
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se pudo leer InstallPath del registro (" +
                                                install.error().text() + "); " + why +
                                                "; el servicio quedó detenido: pulse Iniciar."));
    return;
  }

  // The company's directory gets the ERP's PDF library and a work folder. With no company
  // chosen there is no directory to put them in.
  std::vector<std::string> warnings;
  if (!t.EmpresaDir.empty()) {
    // An install folder without the library has nothing to copy: that is no failure.
    const std::string library = JoinPath(*install, "libxslt/xfrxlib.fll");
    struct stat fi {};
    const bool present = ::lstat(library.c_str(), &fi) == 0 || errno != ENOENT;
    if (present) {
      if (auto err = CopyFile(library, JoinPath(t.EmpresaDir, "xfrxlib.fll")))
        warnings.push_back("no se copió xfrxlib.fll: " + err->text());
    }
    std::string temp = JoinPath(t.EmpresaDir, "temp/");
    if (::mkdir(temp.c_str(), 0777) != 0 && errno != EEXIST)
      warnings.push_back(PathError("no se creó la carpeta", temp, errno).text());
  }

  CorrerServicio(b);

  if (written) {
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se guardó config.json: " + written->text()));
  } else {
    AppendStatus(b, "&nbsp;&nbsp;Guardado");
  }
  for (const std::string& w : warnings) {
    std::cerr << "TarqConfig: " << w << "\n";
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("(aviso: " + w + ")"));
  }
}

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
    if (sfi.st_dev == dfi.st_dev && sfi.st_ino == dfi.st_ino) return std::nullopt;
  }
  if (::link(src.c_str(), dst.c_str()) == 0) return std::nullopt;
  return copyFileContents(src, dst);
}

MaybeError copyFileContents(const std::string& src, const std::string& dst) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return PathError("open", src, errno);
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

}  // namespace tarq::config
