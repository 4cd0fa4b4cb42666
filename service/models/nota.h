// A sales note (table docum) with its items.
#pragma once

#include <string>
#include <vector>

#include "models/partida.h"

namespace tarq::models {

// Holds a sales note and its items, and moves both to and from JSON through the single description
// in Fields. Amounts, dates and rates are strings, so they reach the visitors as text and no
// rounding happens here.
struct Nota {
  static constexpr const char* kName = "Nota";
  std::string Tipodoc, Numdoc, Fecha, FechaCapt, Numcli, Numalm, Numuser, Divisa, Formapago,
      Datosfe, Tc, Pjedesc, Fechapago, Importe, Descuento, Descuento1, Descuento2, Descuento3,
      Descuento4, Impuesto1, Impuesto2, Retencion1, Retencion2, Numvend, Costo, Costo2, Costopro,
      Hora, Factdiaria, Fueticket, Cantimpr, Numclisuc;
  // Status takes the visitors' int overload and is a JSON number, unlike the text amounts above.
  // Without the initializer, a default-constructed note would hold an indeterminate value.
  int Status = 0;
  std::string Obs;
  std::vector<Partida> Partidas;

  template <class V>
  void Fields(V& v) {
    v("tipodoc", Tipodoc);
    v("numdoc", Numdoc);
    v("fecha", Fecha);
    v("fechacapt", FechaCapt);
    v("numcli", Numcli);
    v("numalm", Numalm);
    v("numuser", Numuser);
    v("divisa", Divisa);
    v("formapago", Formapago);
    v("datosfe", Datosfe);
    v("tc", Tc);
    v("pjedesc", Pjedesc);
    v("fechapago", Fechapago);
    v("importe", Importe);
    v("descuento", Descuento);
    v("descuento1", Descuento1);
    v("descuento2", Descuento2);
    v("descuento3", Descuento3);
    v("descuento4", Descuento4);
    v("impuesto1", Impuesto1);
    v("impuesto2", Impuesto2);
    v("retencion1", Retencion1);
    v("retencion2", Retencion2);
    v("numvend", Numvend);
    v("costo", Costo);
    v("costo2", Costo2);
    v("costopro", Costopro);
    v("hora", Hora);
    v("factdiaria", Factdiaria);
    v("fueticket", Fueticket);
    v("cantimpr", Cantimpr);
    v("numclisuc", Numclisuc);
    v("status", Status);
    v("obs", Obs);
    // The items are nested records: the visitor's list overload runs Partida's Fields once per
    // item.
    v("partidas", Partidas);
  }
};

}  // namespace tarq::models
