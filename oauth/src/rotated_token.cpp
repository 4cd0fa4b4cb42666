// The service's store of a rotated refresh token (see rotated_token.h).
#include "tarq/oauth/rotated_token.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tarq/path.h"
#include "tarq/platform/durable_file.h"
#include "tarq/platform/protected_secret.h"

namespace tarq::oauth {
namespace fs = std::filesystem;

// A missing file, broken JSON and a record lacking either string all give the same empty result.
std::optional<RotatedToken> ReadRotatedToken(const fs::path& folder) {
  std::ifstream in(folder / kRotatedTokenFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // is_object() has to come first: operator[] throws on an array or a string, while on an object
  // it adds an absent key as null, which is_string() then turns down.
  if (!j.is_object() || !j["for"].is_string() || !j["token"].is_string()) return std::nullopt;
  return RotatedToken{j["for"].get<std::string>(), j["token"].get<std::string>()};
}

MaybeError WriteRotatedToken(const fs::path& folder, const RotatedToken& rotated) {
  const nlohmann::json j = {{"for", rotated.for_digest}, {"token", rotated.token}};
  const fs::path target = folder / kRotatedTokenFile;
  // Written under the target's name plus ".part", in the same folder, until Commit is given the
  // real name.
  fs::path temp = target;
  temp += ".part";
  auto out = platform::DurableFile::Create(temp, /*owner_only=*/true);
  if (!out) return out.error();
  if (auto err = out->Write(j.dump())) return err;
  return out->Commit(target);
}

MaybeError ForgetRotatedToken(const fs::path& folder) {
  // Read before the removal, since ForgetSecret needs the token and the file is its only source
  // here.
  const std::optional<RotatedToken> rotated = ReadRotatedToken(folder);
  const fs::path file = folder / kRotatedTokenFile;
  std::error_code ec;
  fs::remove(file, ec);
  // remove() reports no error for a file that is not there, so forgetting twice succeeds.
  if (ec) return Error("no se puede quitar " + PathToUtf8(file) + ": " + ec.message());
  if (rotated) return platform::ForgetSecret(rotated->token, folder);
  return std::nullopt;
}

}  // namespace tarq::oauth
