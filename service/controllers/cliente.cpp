// Customers and their branches: the search by RFC or number, and one customer with its
// branches and the check of the fiscal address.
#include <array>
#include <utility>

#include "controllers/controllers.h"
#include "controllers/query.h"
#include "controllers/text.h"
#include "controllers/trim.h"
#include "db/db.h"
#include "logger/logger.h"
#include "models/cliente.h"
#include "models/record.h"
#include "utils/misc.h"

namespace tarq::controllers {
namespace {

constexpr const char* kCustomerColumns =
    "select rfc, numcli, nomcli, nomcomer, email1, email2, telefono, numext, numint, calle, "
    "colonia, cp, numzona, ciudad, estado, pais from clientes";
constexpr const char* kBranchColumns =
    "select numclisuc, numcli, nombre, direccion, ciudad, telefono, encargado, impuesto1, "
    "numvend, estado, cp, zona, calle, numext, colonia, numcta from succli";

MaybeError Scan(utils::Rows& r, models::Cliente& c) {
  return r.Scan({&c.Rfc, &c.Numcli, &c.Nomcli, &c.Nomcomer, &c.Email1, &c.Email2, &c.Telefono,
                 &c.Numext, &c.Numint, &c.Calle, &c.Colonia, &c.Cp, &c.Numzona, &c.Ciudad,
                 &c.Estado, &c.Pais});
}

MaybeError Scan(utils::Rows& r, models::Sucursal& s) {
  return r.Scan({&s.Numclisuc, &s.Numcli, &s.Nombre, &s.Direccion, &s.Ciudad, &s.Telefono,
                 &s.Encargado, &s.Impuesto1, &s.Numvend, &s.Estado, &s.Cp, &s.Zona, &s.Calle,
                 &s.Numext, &s.Colonia, &s.Numcta});
}

// The fields of the fiscal address in the order they are checked, with their messages.
MaybeError CheckAddress(const models::Cliente& c) {
  const std::array<std::pair<const std::string*, const char*>, 6> required{{
      {&c.Cp, "Es necesario configurar [Código Postal] del cliente "},
      {&c.Calle, "Es necesario configurar [Calle] del cliente "},
      {&c.Numext, "Es necesario configurar [Número Exterior] del cliente "},
      {&c.Ciudad, "Es necesario configurar [Ciudad] del cliente "},
      {&c.Estado, "Es necesario configurar [Estado] del cliente "},
      {&c.Pais, "Es necesario configurar [Pais] del cliente "},
  }};
  for (const auto& [field, message] : required)
    if (field->empty()) return Error(message);
  return std::nullopt;
}

}  // namespace

// Fills the customer's branches with all of its branches.
MaybeError LstSucursales(models::Cliente& cliente) {
  utils::DB db = Connect();
  auto rows = db.Query(std::string(kBranchColumns) + " where numcli == ?",
                       {utils::PadLeft(cliente.Numcli, 5, " ")});
  if (!rows) {
    logger::Println(rows.error().text());
    return rows.error();
  }
  std::vector<models::Sucursal> list;
  while (rows->Next()) {
    models::Sucursal s;
    if (auto err = Scan(*rows, s)) {
      logger::Println(err->text());
      return err;
    }
    TrimTexts(s);
    list.push_back(std::move(s));
  }
  if (auto err = rows->Err()) {
    logger::Println(err->text());
    return err;
  }
  cliente.Sucursales = std::move(list);
  return std::nullopt;
}

// Appends the one branch `numsuc` of the customer.
MaybeError GetSucursal(models::Cliente& cliente, const std::string& numsuc) {
  utils::DB db = Connect();
  models::Sucursal s;
  MaybeError err =
      QueryFirst(db, std::string(kBranchColumns) + " where numcli == ? and numclisuc == ?",
                 {utils::PadLeft(cliente.Numcli, 5, " "), utils::PadLeft(numsuc, 10, " ")},
                 [&](utils::Rows& r) { return Scan(r, s); });
  if (err) {
    logger::Println(err->text());
    return err;
  }
  TrimTexts(s);
  cliente.Sucursales.push_back(std::move(s));
  return std::nullopt;
}

void LstClientes(http::Context& c) {
  std::string buscar = c.Query("buscar");
  std::string sql = kCustomerColumns;
  std::vector<std::string> params;
  if (buscar.size() == 12 || buscar.size() == 13) {
    sql += " where rfc == ?";
    params.push_back(trim(ToUpper(buscar)));
  } else if (!buscar.empty()) {
    sql += " where numcli == ?";
    params.push_back(utils::PadLeft(buscar, 5, " "));
  }
  utils::DB db = Connect();
  auto rows = db.Query(sql, params);
  if (!rows) {
    c.JSON(500, JsonObject1("msg", rows.error().text()));
    return;
  }
  std::vector<models::Cliente> list;
  while (rows->Next()) {
    models::Cliente cliente;
    if (auto err = Scan(*rows, cliente)) {
      // The answer stays 200 without a body: the kiosk sees an empty list.
      logger::Println(err->text());
      return;
    }
    TrimTexts(cliente);
    list.push_back(std::move(cliente));
  }
  if (auto err = rows->Err()) {
    logger::Println(err->text());
    return;
  }
  JsonWriter w;
  if (list.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& cliente : list) models::WriteJson(w, cliente);
    w.EndArray();
  }
  c.JSON(200, w.Take());
}

void GetCliente(http::Context& c) {
  std::string sucursal = c.Query("sucursal");
  std::string numcli = c.Param("numcli");
  utils::DB db = Connect();
  models::Cliente cliente;
  MaybeError err = QueryFirst(db, std::string(kCustomerColumns) + " where numcli == ?",
                              {utils::PadLeft(numcli, 5, " ")},
                              [&](utils::Rows& r) { return Scan(r, cliente); });
  if (err) {
    AnswerReadFailure(c, *err, "No se encontro Cliente");
    return;
  }
  TrimTexts(cliente);
  if (auto missing = CheckAddress(cliente)) {
    c.JSON(404, JsonObject1("msg", missing->text()));
    return;
  }
  // A failed branch lookup is logged there; the customer is answered without branches.
  if (!sucursal.empty()) {
    (void)GetSucursal(cliente, sucursal);
  } else {
    (void)LstSucursales(cliente);
  }
  c.JSON(200, models::ToJson(cliente));
}

}  // namespace tarq::controllers
