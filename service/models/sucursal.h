// One branch of a customer (table succli).
#pragma once

#include <string>

namespace tarq::models {

// Holds one branch, entirely as text, and is read and written as an element of Cliente's list.
// Numcli repeats the customer's key under the same JSON name, while Numclisuc is also a field of
// Nota.
struct Sucursal {
  // DecodeJson hands this name to JsonFields when a branch is read.
  static constexpr const char* kName = "Sucursal";
  std::string Numclisuc, Numcli, Nombre, Direccion, Ciudad, Telefono, Encargado, Impuesto1, Numvend,
      Estado, Cp, Zona, Calle, Numext, Colonia, Numcta;

  template <class V>
  void Fields(V& v) {
    v("numclisuc", Numclisuc);
    v("numcli", Numcli);
    v("nombre", Nombre);
    v("direccion", Direccion);
    v("ciudad", Ciudad);
    v("telefono", Telefono);
    v("encargado", Encargado);
    v("impuesto1", Impuesto1);
    v("numvend", Numvend);
    v("estado", Estado);
    v("cp", Cp);
    v("zona", Zona);
    v("calle", Calle);
    v("numext", Numext);
    v("colonia", Colonia);
    v("numcta", Numcta);
  }
};

}  // namespace tarq::models
