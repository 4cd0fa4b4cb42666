// What "config.json" must say for the service to run on it. One judge for the service at
// start-up, for "TarqConfig check" (the installer asks it before starting the service on a
// configuration kept from an earlier installation) and for the configurator's "Guardar".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarq::config_rules {

// The values judged, as the file holds them.
struct ConfigValues {
  std::string_view port;            // "port": the service's HTTP port
  std::string_view company_folder;  // "dirempresa"
  // "smtp"."password" in its protected form; not judged when absent (a reader that has
  // deciphered it already with RevealPassword has judged it by the same rule).
  std::optional<std::string_view> stored_password;
};

struct Problem {
  std::string key;   // the key at fault: "port", "dirempresa" or "password"
  std::string text;  // what is wrong, in Spanish, e.g. "falta el puerto (\"port\")"
};

// The first problem in key order, or none when the service can run on the values: the port is
// decimal digits alone, 1 to 65535; the company's folder is given; the stored password is
// Base64 that deciphers under `password_key`.
std::optional<Problem> FindProblem(const ConfigValues& values, std::string_view password_key);

// A port the service can listen on: decimal digits only, 1 to 65535.
bool ListenablePort(std::string_view port);

}  // namespace tarq::config_rules
