// The window's "Kioscos" section: "Dar de alta un kiosco" takes a name and shows that kiosk's
// enrollment link once, with its QR code and "Copiar"; the list shows each kiosk's name and
// date with "Dar de baja". Changes reach "config.json" with "Guardar", as hashes only.
#pragma once

#include "body.h"

namespace tarq::config {

// Builds the section at the end of `parent` and binds its handlers.
void BuildKioscosSection(Body& b, Element& parent);

// Shows the kiosks of the record that the window keeps (after start-up's reading).
void ShowKioscos(Body& b);

void onAltaKiosco(Body& b);
void onBajaKiosco(Body& b, const std::string& sal);

}  // namespace tarq::config
