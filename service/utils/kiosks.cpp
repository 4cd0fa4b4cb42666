// Reading the enrolled kiosks out of "config.json" and checking a kiosk's secret against them.
#include "utils/kiosks.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/kiosk_key.h"

namespace tarq::utils {

Expected<std::vector<Kiosk>> ParseKiosks(std::string_view config_text) {
  auto json = ParseJson(config_text, /*whole=*/false);
  if (!json) return json.error();
  std::vector<Kiosk> kiosks;
  JsonFields config("Config");
  config.List(
      "kioscos", [&](std::size_t n) { kiosks.resize(n); },
      [&](std::size_t i, const Json& v) {
        JsonFields kiosk("Kiosco");
        kiosk.Text("nombre", &kiosks[i].Nombre)
            .Text("fecha", &kiosks[i].Fecha)
            .Text("sal", &kiosks[i].Sal)
            .Text("hash", &kiosks[i].Hash);
        return kiosk.Decode(v);
      });
  if (std::string fault = config.Decode(*json); !fault.empty()) return Error(fault);
  return kiosks;
}

EnrolledKiosks::EnrolledKiosks(std::filesystem::path config_file) : file_(std::move(config_file)) {}

std::optional<std::string> EnrolledKiosks::Match(std::string_view secret) {
  const std::lock_guard lock(mutex_);
  Refresh();
  // A secret of another form is compared all the same, so every refusal costs the same.
  std::optional<std::string> found;
  for (const Kiosk& k : kiosks_) {
    if (SameTextConstantTime(KioskSecretHash(k.Sal, secret), k.Hash) && !found) found = k.Nombre;
  }
  if (!WellFormedKioskSecret(secret)) return std::nullopt;
  return found;
}

void EnrolledKiosks::Refresh() {
  const auto stamp = platform::StampOf(file_);
  // A stamp within the file system's time step may hide a second change: such a file is read
  // again at every match until its stamp is old enough to trust.
  if (stamp && stamp == stamp_ && !platform::TooRecent(*stamp)) return;
  const bool changed = stamp != stamp_;
  stamp_ = stamp;
  kiosks_.clear();

  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    if (changed)
      logger::Println("Kioscos: no se puede abrir config.json; ningún kiosco tiene acceso");
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto kiosks = ParseKiosks(text.str());
  if (!kiosks) {
    if (changed) {
      logger::Println("Kioscos: no se puede leer config.json (" + kiosks.error().text() +
                      "); ningún kiosco tiene acceso");
    }
    return;
  }
  kiosks_ = std::move(*kiosks);
}

EnrolledKiosks& ServiceKiosks() {
  static EnrolledKiosks kiosks("config.json");
  return kiosks;
}

}  // namespace tarq::utils
