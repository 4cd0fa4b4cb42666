// The configurator's image of the service's "config.json": the records Tarq and Correo, the
// file's bytes as the configurator writes them, and its strict reading at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosks.h"
#include "tarq/error.h"
#include "tarq/oauth/account.h"

namespace tarq::config {

struct Correo {
  std::string Host;       // "host"
  std::string User;       // "user"
  std::string Pass;       // "password": the protected form, exactly as stored in the file
  std::int64_t Port = 0;  // "port"
  // "oauth": the account signs in with OAuth 2.0 instead of its password (tarq/oauth/account.h)
  std::optional<oauth::OAuthAccount> OAuth;
};

struct Tarq {
  std::string Puerto;      // "port": the service's HTTP port, as typed
  std::string TarqDir;     // "dirtarq": the ERP directory
  std::string EmpresaDir;  // "dirempresa": the chosen company's directory
  std::string Sucursal;    // "numsuc": the chosen branch
  std::string UserTarq;    // "usertarq": the chosen ERP user
  Correo Smtp;             // "smtp"

  std::vector<Kiosco> Kioscos;  // "kioscos": the enrolled kiosks (kiosks.h)
};

inline constexpr std::string_view kConfigFileName = "config.json";

// Compact JSON, keys in the file's order, no line break at the end.
std::string EncodeTarq(const Tarq& t);

// The whole text must be one JSON value followed by nothing but white space; a wrong type or
// anything after the value is a failure. Keys match exactly, then without regard to case.
Expected<Tarq> DecodeTarq(std::string_view text);

// Reads "config.json" at `path` strictly (DecodeTarq) and gives the record together with the
// clear SMTP password (the stored one deciphered under `password_key`). A failure's text is
// for the installer: what is wrong, a line feed, and what to do about it.
struct StoredConfig {
  Tarq tarq;
  std::string clear_password;
};
Expected<StoredConfig> ReadConfigFile(const std::string& path, std::string_view password_key);

// Writes the file whole or not at all: a new file in the same folder (permission bits 0644, or
// the old file's), flushed to disk and renamed over the old one. On failure the old file stays
// as it was.
MaybeError WriteConfigFile(const std::string& path, std::string_view bytes);

// The SMTP port field's text as a base-10 64-bit signed integer: an optional sign and digits.
// Anything else gives 0; a number beyond the range gives the nearest 64-bit bound.
std::int64_t ParsePort(std::string_view text);

}  // namespace tarq::config
