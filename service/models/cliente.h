// A customer of the ERP (table clientes) with the branches the kiosk asked for.
#pragma once

#include <string>
#include <vector>

#include "models/sucursal.h"

namespace tarq::models {

// Carries one customer between JSON and the rest of the service: the visitors of record.h walk
// Fields to write it and to read it. The order of the calls in Fields is the order of the members
// in the written JSON.
struct Cliente {
  static constexpr const char* kName = "Cliente";
  std::string Rfc, Numcli, Nomcli, Nomcomer, Email1, Email2, Telefono, Numext, Numint, Calle,
      Colonia, Cp, Numzona, Ciudad, Estado, Pais;
  std::vector<Sucursal> Sucursales;

  template <class V>
  void Fields(V& v) {
    v("rfc", Rfc);
    v("numcli", Numcli);
    v("nomcli", Nomcli);
    v("nomcomer", Nomcomer);
    v("email1", Email1);
    v("email2", Email2);
    v("telefono", Telefono);
    v("numext", Numext);
    v("numint", Numint);
    v("calle", Calle);
    v("colonia", Colonia);
    v("cp", Cp);
    v("numzona", Numzona);
    v("ciudad", Ciudad);
    v("estado", Estado);
    v("pais", Pais);
    // Picks the visitors' list overload, so the branches go through Sucursal's own Fields.
    v("sucursales", Sucursales);
  }
};

}  // namespace tarq::models
