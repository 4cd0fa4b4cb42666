// The record that the mail account must sign in again (see sign_in_state.h).
#include "tarq/oauth/sign_in_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tarq/path.h"
#include "tarq/platform/durable_file.h"
#include "tarq/sha256.h"

namespace tarq::oauth {
namespace {

namespace fs = std::filesystem;

// A missing key and a value of another type both read as "", so callers need no exception
// handling.
std::string TextOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Only the first 8 bytes of the SHA-256 are kept, which gives 16 hex digits: enough to match a
// record to a stored token without writing the token into it.
std::string TokenDigest(std::string_view stored_token) {
  const Sha256Digest digest = Sha256(stored_token);
  return HexText(digest.data(), 8);
}

MaybeError WriteSignInState(const fs::path& folder, const SignInState& state) {
  const nlohmann::json j = {{"provider", state.provider},
                            {"reason", state.reason},
                            {"since", state.since},
                            {"token", state.token}};
  const fs::path target = folder / kSignInStateFile;
  fs::path temp = target;
  temp += ".part";
  auto file = platform::DurableFile::Create(temp);
  if (!file) return file.error();
  // The replace handler turns invalid UTF-8 into U+FFFD. With the default one dump() would throw,
  // and the reason is free text.
  if (auto err = file->Write(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
    return err;
  return file->Commit(target);
}

Expected<std::optional<SignInState>> ReadSignInState(const fs::path& folder) {
  const fs::path file = folder / kSignInStateFile;
  std::error_code ec;
  // exists() is false both for no file and for a failed check; only ec tells them apart. No file
  // is a success that holds an empty optional.
  if (!fs::exists(file, ec)) {
    if (ec) return Error(PathToUtf8(file) + ": " + ec.message());
    return std::optional<SignInState>();
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open leaves the failbit set, so one check after the read covers it too. An empty file
  // passes here and is refused as JSON below.
  if (!in) return Error("no se puede leer " + PathToUtf8(file));
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return Error(PathToUtf8(file) + " no es un registro de inicio de sesión");
  // Only the object itself is required; an absent field comes back empty.
  return std::optional<SignInState>(SignInState{TextOf(j, "provider"), TextOf(j, "reason"),
                                                TextOf(j, "since"), TextOf(j, "token")});
}

MaybeError ClearSignInState(const fs::path& folder) {
  const fs::path file = folder / kSignInStateFile;
  std::error_code ec;
  fs::remove(file, ec);
  // A record that was never written is no failure: remove() leaves ec clear then.
  if (ec) return Error("no se puede quitar " + PathToUtf8(file) + ": " + ec.message());
  return std::nullopt;
}

}  // namespace tarq::oauth
