// Writing and strictly reading "config.json" on the configurator's side.
#include "config_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/rc4.h"
#include "tarq/text_codec.h"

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
      .Member("port", t.Smtp.Port)
      .EndObject()
      .EndObject();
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
            .Int64("port", &t.Smtp.Port);
        return smtp.Decode(v);
      });
  std::string fault = fields.Decode(*json);
  if (!fault.empty()) return Error(fault);
  return t;
}

Expected<StoredConfig> ReadConfigFile(const std::string& path, std::string_view password_key) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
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
  return StoredConfig{std::move(*tarq), std::move(*clear)};
}

#ifdef _WIN32
MaybeError WriteConfigFile(const std::string& path, std::string_view bytes) {
  // Paths are UTF-8 texts; the C runtime's narrow names would take the ANSI code page.
  const std::u16string wide = text::Utf8ToUtf16(path);
  std::FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"wb");
  if (f == nullptr) return Error("open " + path + ": " + std::strerror(errno));
  MaybeError result;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    result = Error("write " + path + ": " + std::strerror(errno));
  if (std::fclose(f) != 0 && !result) result = Error("close " + path + ": " + std::strerror(errno));
  return result;
}
#else
MaybeError WriteConfigFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  MaybeError result;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = Error("write " + path + ": " + std::strerror(errno));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !result) result = Error("close " + path + ": " + std::strerror(errno));
  return result;
}
#endif

std::int64_t ParsePort(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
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
    return magnitude == static_cast<std::uint64_t>(kMax) + 1
               ? kMin
               : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(magnitude);
}

}  // namespace tarq::config
