// The kiosks the shop has enrolled, as the configurator lists them in "config.json" under
// "kioscos": each with its name, the day it was enrolled, a salt and the hash of its secret
// (tarq/kiosk_key.h). The service only reads the list, and reads it again whenever the file
// changes, so a kiosk dropped in the configurator is refused from its next request on.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/error.h"
#include "tarq/platform/file_stamp.h"

namespace tarq::utils {

struct Kiosk {
  std::string Nombre;  // "nombre": the name the installer gave it ("Caja 1")
  std::string Fecha;   // "fecha": the day it was enrolled, YYYY-MM-DD
  std::string Sal;     // "sal": the salt
  std::string Hash;    // "hash": SHA-256 of the salt followed by the secret
};

// The "kioscos" list of the text of "config.json"; an empty list when the key is missing or null.
Expected<std::vector<Kiosk>> ParseKiosks(std::string_view config_text);

class EnrolledKiosks {
 public:
  explicit EnrolledKiosks(std::filesystem::path config_file);

  // The name of the kiosk whose secret `secret` is; nothing when it is no enrolled kiosk's.
  // Every entry is compared, each in constant time. A file that cannot be read or decoded
  // enrolls nothing (logged once per change of the file).
  std::optional<std::string> Match(std::string_view secret);

 private:
  void Refresh();  // under mutex_

  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<platform::FileStamp> stamp_;  // of the list held; none: read at the next match
  std::vector<Kiosk> kiosks_;
};

// The service's list, over "config.json" in the working directory.
EnrolledKiosks& ServiceKiosks();

}  // namespace tarq::utils
