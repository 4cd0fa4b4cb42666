// The kiosks the configurator enrolls, as "config.json" keeps them under "kioscos": a name, the
// day of the enrollment, a salt and the hash of the kiosk's secret (tarq/kiosk_key.h). The
// secret itself is made here, shown once as the kiosk's enrollment link, and never stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tarq/error.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"

namespace tarq::config {

struct Kiosco {
  std::string Nombre;  // "nombre"
  std::string Fecha;   // "fecha": YYYY-MM-DD
  std::string Sal;     // "sal"
  std::string Hash;    // "hash"
};

// A kiosk just enrolled and the secret of its link.
struct NewKiosco {
  Kiosco kiosco;
  std::string secret;
};

// A new kiosk of that name, enrolled on `fecha`: secret and salt of 128 bits each from the
// system's random generator. Fails only when the generator does.
Expected<NewKiosco> MakeKiosco(std::string nombre, std::string fecha);

// The enrollment link: "http://<host>:<port>/#alta=<secret>".
std::string EnrollmentLink(std::string_view host, std::string_view port, std::string_view secret);

// Today's local date as YYYY-MM-DD.
std::string Today();

// Writes the list as the value of the member whose key was just written (null when empty).
void WriteKioscos(JsonWriter& w, const std::vector<Kiosco>& kioscos);
// Reads the value of "kioscos" into the list; gives the first fault's text, "" for none.
std::string ReadKioscos(const Json& value, std::vector<Kiosco>& kioscos);

}  // namespace tarq::config
