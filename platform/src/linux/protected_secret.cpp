// Secrets kept for a configuration file on Linux: each in a file of its own beside it, readable
// by its owner only; the configuration holds "file:<name>" (see protected_secret.h).
#include "tarq/platform/protected_secret.h"

#include <array>
#include <fstream>
#include <sstream>

#include "tarq/platform/durable_file.h"
#include "tarq/platform/random.h"
#include "tarq/sha256.h"

namespace tarq::platform {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPrefix = "file:";
constexpr std::string_view kSuffix = ".secret";

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The file's name of a stored text, only when it is "<what>-<16 hex>.secret": never a path.
Expected<std::string> NameOf(std::string_view stored) {
  if (stored.starts_with("dpapi:"))
    return Error("el secreto fue protegido en Windows (DPAPI) y no se puede abrir aquí");
  if (!stored.starts_with(kPrefix)) return Error("el secreto guardado no tiene una forma conocida");
  std::string_view name = stored.substr(kPrefix.size());
  if (!name.ends_with(kSuffix)) return Error("el secreto guardado no nombra un archivo de secreto");
  const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
  const std::size_t dash = stem.rfind('-');
  if (stem.empty() || dash == std::string_view::npos || dash == 0 || stem.size() - dash != 17)
    return Error("el secreto guardado no nombra un archivo de secreto");
  for (char c : stem)
    if (!IsNameChar(c)) return Error("el secreto guardado no nombra un archivo de secreto");
  return std::string(name);
}

}  // namespace

Expected<std::string> ProtectSecret(std::string_view secret, const fs::path& folder,
                                    std::string_view what) {
  if (what.empty() || what.size() > 64) return Error("nombre de secreto no válido");
  for (char c : what)
    if (!IsNameChar(c)) return Error("nombre de secreto no válido");
  std::array<std::uint8_t, 8> nonce{};
  if (auto err = RandomBytes(nonce)) return *err;
  const std::string name =
      std::string(what) + "-" + HexText(nonce.data(), nonce.size()) + std::string(kSuffix);
  const fs::path target = folder / name;
  fs::path temp = target;
  temp += ".part";
  auto file = DurableFile::Create(temp, /*owner_only=*/true);
  if (!file) return file.error();
  if (auto err = file->Write(secret)) return *err;
  if (auto err = file->Commit(target)) return *err;
  return std::string(kPrefix) + name;
}

Expected<std::string> UnprotectSecret(std::string_view stored, const fs::path& folder) {
  auto name = NameOf(stored);
  if (!name) return name.error();
  const fs::path file = folder / *name;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error("no se puede leer el secreto guardado " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error("no se puede leer el secreto guardado " + file.string());
  return text.str();
}

MaybeError ForgetSecret(std::string_view stored, const fs::path& folder) {
  auto name = NameOf(stored);
  if (!name) return std::nullopt;  // nothing of ours to remove
  std::error_code ec;
  fs::remove(folder / *name, ec);
  if (ec) return Error("no se puede quitar " + (folder / *name).string() + ": " + ec.message());
  return std::nullopt;
}

}  // namespace tarq::platform
