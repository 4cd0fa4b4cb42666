// Secrets kept for a configuration file on Windows: sealed by DPAPI at machine scope, so that
// the service's account opens what the installer's account sealed on the same machine; the
// configuration holds "dpapi:<Base64>" (see protected_secret.h).
#include "tarq/platform/protected_secret.h"

// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include "tarq/base64.h"
#include "tarq/platform/wide.h"

namespace tarq::platform {
namespace {

constexpr std::string_view kPrefix = "dpapi:";
// Fixed entropy: it keeps other programs' DPAPI blobs from being taken for ours. Not a secret:
// machine scope means any program on this machine may open the blob.
constexpr char kEntropy[] = "Tarq mail account secret v1";

DATA_BLOB Blob(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Owns the memory DPAPI gives back (LocalFree); wipes it first, since it holds the secret.
class LocalBlob {
 public:
  LocalBlob() = default;
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  ~LocalBlob() {
    if (blob.pbData == nullptr) return;
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
  std::string Bytes() const {
    return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  }
  DATA_BLOB blob{0, nullptr};
};

Error DpapiError(const char* call) {
  return Error(std::string(call) + ": " + SystemMessage(GetLastError()));
}

}  // namespace

Expected<std::string> ProtectSecret(std::string_view secret, const std::filesystem::path&,
                                    std::string_view what) {
  // The same names as on Linux, where they name a file: the contract holds on both sides.
  if (what.empty() || what.size() > 64) return Error("nombre de secreto no válido");
  for (char c : what)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      return Error("nombre de secreto no válido");
  DATA_BLOB in = Blob(secret);
  DATA_BLOB entropy = Blob(std::string_view(kEntropy, sizeof kEntropy - 1));
  LocalBlob out;
  if (!CryptProtectData(&in, L"Tarq", &entropy, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return DpapiError("CryptProtectData");
  return std::string(kPrefix) + base64::Encode(out.Bytes());
}

Expected<std::string> UnprotectSecret(std::string_view stored, const std::filesystem::path&) {
  if (stored.starts_with("file:"))
    return Error("el secreto fue guardado en Linux y no se puede abrir aquí");
  if (!stored.starts_with(kPrefix)) return Error("el secreto guardado no tiene una forma conocida");
  auto sealed = base64::Decode(stored.substr(kPrefix.size()));
  if (!sealed) return Error("el secreto guardado está dañado (Base64)");
  DATA_BLOB in = Blob(*sealed);
  DATA_BLOB entropy = Blob(std::string_view(kEntropy, sizeof kEntropy - 1));
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
    return DpapiError("CryptUnprotectData");
  return out.Bytes();
}

MaybeError ForgetSecret(std::string_view, const std::filesystem::path&) { return std::nullopt; }

}  // namespace tarq::platform
