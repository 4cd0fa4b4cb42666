// A secret (an OAuth refresh token) protected for storage in a configuration file, so that the
// file itself never holds it in the clear. The text kept in the file is one of:
//   "dpapi:<Base64>"  Windows: the secret sealed by DPAPI at machine scope (CryptProtectData
//                     with CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN and a fixed
//                     entropy), so the service's account can open what the installer's sealed
//                     on the same machine, and no other machine can.
//   "file:<name>"     Linux: the secret in the file <name> beside the configuration file,
//                     readable and writable by its owner only (0600), written whole
//                     (durable_file.h). <name> is "<what>-<16 hex digits>.secret": a new
//                     protection never overwrites the file an older configuration still names.
// Each side refuses the other side's form, and a "file:" name that is not such a name (a path).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::platform {

// The stored text of `secret`. `folder` is the configuration file's folder; `what` names the
// secret (letters, digits and "-"), e.g. "smtp-oauth-token".
Expected<std::string> ProtectSecret(std::string_view secret, const std::filesystem::path& folder,
                                    std::string_view what);
// The secret of a stored text made by ProtectSecret with the same `folder`.
Expected<std::string> UnprotectSecret(std::string_view stored, const std::filesystem::path& folder);
// Forgets a stored text no longer needed: Linux removes its file; Windows has nothing to remove.
// A text that names no file, or a file already gone, is no failure.
MaybeError ForgetSecret(std::string_view stored, const std::filesystem::path& folder);

}  // namespace tarq::platform
