// The sales-note lookup: the note by its folio, whether it may be invoiced, and its items.
#include <iostream>

#include "controllers/controllers.h"
#include "controllers/query.h"
#include "controllers/trim.h"
#include "db/db.h"
#include "models/nota.h"
#include "models/record.h"
#include "utils/misc.h"

namespace tarq::controllers {
namespace {

// The key of a note: tipodoc+numdoc, that is " N" and the folio right-aligned in 10.
std::string NoteKey(const std::string& numdoc) { return " N" + utils::PadLeft(numdoc, 10, " "); }

constexpr const char* kNoteQuery =
    "select tipodoc, numdoc, numalm, fecha, fechacapt, numcli, divisa, formapago, tc, datosfe, "
    "pjedesc, fechapago, numvend, importe, descuento, descuento1, descuento2, descuento3, "
    "descuento4, impuesto1, impuesto2, retencion1, retencion2, costo, costo2, costopro, numuser, "
    "hora, factdiaria, fueticket, cantimpr, numclisuc, status, obs from docum "
    "where tipodoc+numdoc == ?";

constexpr const char* kItemsQuery =
    "select movim.tipodoc, movim.numdoc, movim.numpar, movim.numart, movim.precio, movim.costo, "
    "movim.costo2, movim.costopro, movim.cant, movim.pjedesc, movim.impuesto1, movim.impuesto2, "
    "movim.unidad, movim.obs, movim.pjedesc2, movim.pjedesc3, movim.pjedesc4, arts.desc, "
    "arts.excento, movim.nseries, movim.lote, movim.capaskit from movim "
    "left join arts on movim.numart = arts.numart where movim.tipodoc+movim.numdoc == ?";

MaybeError Scan(utils::Rows& r, models::Nota& n) {
  return r.Scan({&n.Tipodoc,    &n.Numdoc,     &n.Numalm,     &n.Fecha,      &n.FechaCapt,
                 &n.Numcli,     &n.Divisa,     &n.Formapago,  &n.Tc,         &n.Datosfe,
                 &n.Pjedesc,    &n.Fechapago,  &n.Numvend,    &n.Importe,    &n.Descuento,
                 &n.Descuento1, &n.Descuento2, &n.Descuento3, &n.Descuento4, &n.Impuesto1,
                 &n.Impuesto2,  &n.Retencion1, &n.Retencion2, &n.Costo,      &n.Costo2,
                 &n.Costopro,   &n.Numuser,    &n.Hora,       &n.Factdiaria, &n.Fueticket,
                 &n.Cantimpr,   &n.Numclisuc,  &n.Status,     &n.Obs});
}

MaybeError Scan(utils::Rows& r, models::Partida& p) {
  return r.Scan({&p.Tipodoc, &p.Numdoc,   &p.Numpar,   &p.Numart,   &p.Precio,    &p.Costo,
                 &p.Costo2,  &p.Costopro, &p.Cant,     &p.Pjedesc,  &p.Impuesto1, &p.Impuesto2,
                 &p.Unidad,  &p.Obs,      &p.Pjedesc2, &p.Pjedesc3, &p.Pjedesc4,  &p.Desc,
                 &p.Excento, &p.Nseries,  &p.Lote,     &p.Capaskit});
}

// The answer for a note whose status is not 0.
const char* StatusMessage(int status) {
  switch (status) {
    case 1:
      return "La nota se encuentra CANCELADA";
    case 2:
    case 3:
      return "La nota se encuentra DEVUELTA";
    case 4:
    case 5:
      return "La nota se encuentra FACTURADA";
    default:
      return "La nota no se puede facturar";
  }
}

// How the reading of a note's items ended.
enum class ItemsRead {
  kRead,        // the note's items are filled (there may be none)
  kUnreadable,  // an item's row cannot be read, as when its article is gone from arts
  kFailed,      // the tables could not be read
};

// Fills the note's items; on any failure the note keeps no items and `err` tells why.
ItemsRead GetArticulos(models::Nota& nota, MaybeError& err) {
  utils::DB db = Connect();
  auto rows = db.Query(kItemsQuery, {NoteKey(nota.Numdoc)});
  if (!rows) {
    std::cout << rows.error().text() << '\n' << std::flush;
    err = rows.error();
    return ItemsRead::kFailed;
  }
  std::vector<models::Partida> items;
  while (rows->Next()) {
    models::Partida p;
    if ((err = Scan(*rows, p))) return ItemsRead::kUnreadable;  // a gone article: null desc
    TrimTexts(p);
    items.push_back(std::move(p));
  }
  if ((err = rows->Err())) return ItemsRead::kFailed;
  nota.Partidas = std::move(items);
  return ItemsRead::kRead;
}

}  // namespace

void GetNota(http::Context& c) {
  std::string numdoc = c.Param("numdoc");
  utils::DB db = Connect();
  models::Nota nota;
  MaybeError err =
      QueryFirst(db, kNoteQuery, {NoteKey(numdoc)}, [&](utils::Rows& r) { return Scan(r, nota); });
  if (err) {
    AnswerReadFailure(c, *err, "No se encontro nota");
    return;
  }
  if (trim(nota.Tipodoc) != "N") {
    c.JSON(409, JsonObject1("msg", "El folio escaneado no pertenece a una nota"));
    return;
  }
  if (nota.Status != 0) {
    c.JSON(409, JsonObject1("msg", StatusMessage(nota.Status)));
    return;
  }
  TrimTexts(nota, /*keep=*/"obs");
  // Tables that cannot be read are a database failure, not a note without items.
  MaybeError items_err;
  if (GetArticulos(nota, items_err) == ItemsRead::kFailed) {
    c.JSON(500, JsonObject1("msg", items_err->text()));
    return;
  }
  if (nota.Partidas.empty()) {
    c.JSON(404, JsonObject1("msg", "No se econtraron partidas de la nota"));
    return;
  }
  c.JSON(200, models::ToJson(nota));
}

}  // namespace tarq::controllers
