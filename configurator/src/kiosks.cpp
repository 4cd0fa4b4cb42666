// Making a kiosk's secret and stored hash, its link, and the "kioscos" list in JSON.
#include "kiosks.h"

#include <array>
#include <cstdint>
#include <ctime>

#include <nlohmann/json.hpp>

#include "tarq/kiosk_key.h"
#include "tarq/local_time.h"
#include "tarq/platform/random.h"
#include "tarq/sha256.h"

namespace tarq::config {
namespace {

Expected<std::string> RandomHex() {
  std::array<std::uint8_t, kKioskSecretDigits / 2> bytes{};
  if (auto err = platform::RandomBytes(bytes)) return *err;
  return HexText(bytes.data(), bytes.size());
}

}  // namespace

Expected<NewKiosco> MakeKiosco(std::string nombre, std::string fecha) {
  auto secret = RandomHex();
  if (!secret) return secret.error();
  auto salt = RandomHex();
  if (!salt) return salt.error();
  std::string hash = KioskSecretHash(*salt, *secret);
  return NewKiosco{{std::move(nombre), std::move(fecha), std::move(*salt), std::move(hash)},
                   std::move(*secret)};
}

std::string EnrollmentLink(std::string_view host, std::string_view port, std::string_view secret) {
  std::string link = "http://";
  link.append(host.empty() ? "localhost" : host);
  if (!port.empty()) link.append(":").append(port);
  return link.append("/#alta=").append(secret);
}

std::string Today() { return FormatLocalTime("%Y-%m-%d"); }

void WriteKioscos(JsonWriter& w, const std::vector<Kiosco>& kioscos) {
  if (kioscos.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const Kiosco& k : kioscos) {
    w.BeginObject()
        .Member("nombre", k.Nombre)
        .Member("fecha", k.Fecha)
        .Member("sal", k.Sal)
        .Member("hash", k.Hash)
        .EndObject();
  }
  w.EndArray();
}

std::string ReadKioscos(const Json& value, std::vector<Kiosco>& kioscos) {
  if (!value.is_array()) return JsonTypeFault(value, "Tarq", "kioscos", "array");
  std::vector<Kiosco> read(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    JsonFields fields("Kiosco");
    fields.Text("nombre", &read[i].Nombre)
        .Text("fecha", &read[i].Fecha)
        .Text("sal", &read[i].Sal)
        .Text("hash", &read[i].Hash);
    if (std::string fault = fields.Decode(value[i]); !fault.empty()) return fault;
  }
  kioscos = std::move(read);
  return {};
}

}  // namespace tarq::config
