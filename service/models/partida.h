// One item of a sales note (table movim, with the article's description and tax exemption
// from arts).
#pragma once

#include <string>

namespace tarq::models {

// Holds one item of a note, with numbers kept as text, and is visited by the list overloads when
// Nota's Fields reaches its items. Reading fills the list with copies of an empty Partida before
// decoding, so the type must stay default-constructible and copyable.
struct Partida {
  static constexpr const char* kName = "Partida";
  std::string Tipodoc, Numdoc, Numpar, Numart, Precio, Costo, Costo2, Costopro, Cant, Pjedesc,
      Impuesto1, Impuesto2, Unidad, Obs, Pjedesc2, Pjedesc3, Pjedesc4, Desc;
  bool Excento = false;
  std::string Nseries, Lote, Capaskit;

  template <class V>
  void Fields(V& v) {
    v("tipodoc", Tipodoc);
    v("numdoc", Numdoc);
    v("numpar", Numpar);
    v("numart", Numart);
    v("precio", Precio);
    v("costo", Costo);
    v("costo2", Costo2);
    v("costopro", Costopro);
    v("cant", Cant);
    v("pjedesc", Pjedesc);
    v("impuesto1", Impuesto1);
    v("impuesto2", Impuesto2);
    v("unidad", Unidad);
    v("obs", Obs);
    v("pjedesc2", Pjedesc2);
    v("pjedesc3", Pjedesc3);
    v("pjedesc4", Pjedesc4);
    // The key differs from the member's name, and from Articulo, which uses "desc" for its
    // description.
    v("descrip", Desc);
    v("excento", Excento);
    v("nseries", Nseries);
    v("lote", Lote);
    v("capaskit", Capaskit);
  }
};

}  // namespace tarq::models
