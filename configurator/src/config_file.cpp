// Writing and strictly reading "config.json" on the configurator's side.
#include "config_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/path.h"
#include "tarq/rc4.h"

namespace tarq::config {

std::string EncodeTarq(const Tarq& t) {
  JsonWriter w;
  w.BeginObject()
      .Member("port", t.Puerto)
      .Member("dirtarq", t.TarqDir)
      .Member("dirempresa", t.EmpresaDir)
      .Member("numsuc", t.Sucursal)
      .Member("usertarq", t.UserTarq)
      .Key("smtp")
      .BeginObject()
      .Member("host", t.Smtp.Host)
      .Member("user", t.Smtp.User)
      .Member("password", t.Smtp.Pass)
      .Member("port", t.Smtp.Port);
  if (t.Smtp.OAuth) oauth::WriteOAuthAccount(w.Key("oauth"), *t.Smtp.OAuth);
  w.EndObject().Key("kioscos");
  WriteKioscos(w, t.Kioscos);
  w.EndObject();
  return w.Take();
}

Expected<Tarq> DecodeTarq(std::string_view text) {
  auto json = ParseJson(text, /*whole=*/true);
  if (!json) return json.error();
  Tarq t;
  JsonFields fields("Tarq");
  fields.Text("port", &t.Puerto)
      .Text("dirtarq", &t.TarqDir)
      .Text("dirempresa", &t.EmpresaDir)
      .Text("numsuc", &t.Sucursal)
      .Text("usertarq", &t.UserTarq)
      .Custom("smtp", [&t](const Json& v) {
        JsonFields smtp("Correo");
        smtp.Text("host", &t.Smtp.Host)
            .Text("user", &t.Smtp.User)
            .Text("password", &t.Smtp.Pass)
            .Int64("port", &t.Smtp.Port)
            .Custom("oauth", [&t](const Json& o) {
              auto account = oauth::ReadOAuthAccount(o);
              if (!account) return "smtp.oauth: " + account.error().text();
              t.Smtp.OAuth = std::move(*account);
              return std::string();
            });
        return smtp.Decode(v);
      });
  fields.Custom("kioscos", [&t](const Json& v) { return ReadKioscos(v, t.Kioscos); });
  std::string fault = fields.Decode(*json);
  if (!fault.empty()) return Error(fault);
  return t;
}

Expected<StoredConfig> ReadConfigFile(const std::string& path, std::string_view password_key) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file passes this test with an empty text and is refused by DecodeTarq, since it holds
  // no JSON value.
  if (!in || in.bad())
    return Error("No se pudo leer " + path + " (" + std::strerror(errno) + ").\n" +
                 "Compruebe que TARQAPI esté instalado en esta carpeta. Un config.json que "
                 "contenga solo {} basta para empezar a configurar.");
  auto tarq = DecodeTarq(text.str());
  if (!tarq)
    return Error(path + " no es válido (" + tarq.error().text() + ").\n" +
                 "Corrija el archivo, o reemplácelo por uno que contenga solo {}, y vuelva a "
                 "abrir TarqConfig.");
  auto clear = RevealPassword(tarq->Smtp.Pass, password_key);
  if (!clear)
    return Error("La contraseña SMTP guardada en " + path + " no es válida (" +
                 clear.error().text() + ").\n" +
                 "Deje vacío el valor \"password\" de \"smtp\" en config.json, vuelva a abrir "
                 "TarqConfig y escriba la contraseña de nuevo.");
  // The record keeps the password in its stored form; the clear text travels in its own member.
  return StoredConfig{std::move(*tarq), std::move(*clear)};
}

#ifndef _WIN32
namespace {

Error FileError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

// A new file beside `path` that no one else has, opened for writing.
int CreateSibling(const std::string& path, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A dot, eight hex digits and the closing null take 10 of the 16 bytes; a name comes out like
    // "config.json.0012ab34.tmp".
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    name = path + suffix + ".tmp";
    // O_EXCL fails with EEXIST when the name is taken, and only that case earns another random
    // name; other errors return at once with errno still set.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

MaybeError WriteAll(int fd, std::string_view bytes, const std::string& path) {
  std::size_t done = 0;
  // write may take only part of the bytes: if 300 of 500 go through, the next round starts at
  // offset 300 with 200 left.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

MaybeError WriteConfigFile(const std::string& path, std::string_view bytes) {
  // The old file stays whole until the new one is complete on disk: the bytes go to a new file
  // in the same folder, which is flushed and then renamed over the old one.
  std::string temp;
  const int fd = CreateSibling(path, temp);
  if (fd < 0) return FileError("open", temp, errno);
  MaybeError result = WriteAll(fd, bytes, temp);
  struct stat old {};
  // With no old file, stat fails and the new one keeps the mode it was created with. The mask
  // drops the file-type bits from st_mode.
  if (!result && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0)  // an existing file keeps its permission bits
    result = FileError("chmod", temp, errno);
  // The flush has to precede the rename; otherwise a crash could leave the final name on a file
  // whose data never reached the disk.
  if (!result && ::fsync(fd) != 0) result = FileError("sync", temp, errno);
  // Closing happens even after an earlier failure, to release the descriptor, but the first error
  // is the one kept.
  if (::close(fd) != 0 && !result) result = FileError("close", temp, errno);
  if (!result && ::rename(temp.c_str(), path.c_str()) != 0)
    result = FileError("rename", path, errno);
  if (result) {
    ::unlink(temp.c_str());
    return result;
  }
  // The rename reaches the disk with the folder's entry. A folder that cannot be opened for
  // reading cannot be flushed either; the file itself is complete there already.
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare "config.json" has an empty parent path; its folder is the working directory.
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (::fsync(dir) != 0) result = FileError("sync", folder, errno);
    ::close(dir);
  }
  return result;
}
#endif  // the Windows build writes the file in config_file_win32.cpp

std::int64_t ParsePort(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  // Tested before the conversion so that a bad character outranks size: twenty nines followed by
  // "x" give 0, not the upper bound.
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // Read the magnitude as unsigned so that the smallest value, whose magnitude exceeds the
  // largest, still reads exactly.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (ec == std::errc::result_out_of_range) return negative ? kMin : kMax;
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(kMax) + 1) return kMin;
    // Magnitude 9223372036854775808 is one more than the largest signed value, so it maps straight
    // to kMin; for "-25" the magnitude 25 is cast and then negated.
    return magnitude == static_cast<std::uint64_t>(kMax) + 1
               ? kMin
               : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(magnitude);
}

}  // namespace tarq::config
