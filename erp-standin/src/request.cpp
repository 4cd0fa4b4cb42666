// Reading the invoice request JSON (see request.h).
#include "request.h"

#include <nlohmann/json.hpp>

#include "tarq/json_reader.h"

namespace tarq::standin {
namespace {

std::string DecodeItems(const Json& list, std::vector<PostedItem>* items) {
  if (!list.is_array()) return "partidas: not a list";
  for (const auto& value : list) {
    PostedItem item;
    std::string fault = JsonFields("Partida")
                            .Text("numart", &item.numart)
                            .Text("cant", &item.cant)
                            .Text("precio", &item.precio)
                            .Text("pjedesc", &item.pjedesc)
                            .Text("impuesto1", &item.impuesto1)
                            .Text("unidad", &item.unidad)
                            .Text("descrip", &item.descrip)
                            .Decode(value);
    if (!fault.empty()) return fault;
    items->push_back(std::move(item));
  }
  return "";
}

}  // namespace

Expected<InvoiceRequest> ParseInvoiceRequest(const std::string& json) {
  auto parsed = ParseJson(json, true);
  if (!parsed) return parsed.error();
  InvoiceRequest r;
  JsonFields cliente("Cliente");
  cliente.Text("rfc", &r.cliente.rfc)
      .Text("nomcli", &r.cliente.nomcli)
      .Text("cp", &r.cliente.cp)
      .Text("email1", &r.cliente.email1)
      .Text("email2", &r.cliente.email2);
  JsonFields nota("Nota");
  nota.Text("tipodoc", &r.nota.tipodoc)
      .Text("numdoc", &r.nota.numdoc)
      .Text("numcli", &r.nota.numcli)
      .Text("importe", &r.nota.importe)
      .Custom("partidas", [&](const Json& v) { return DecodeItems(v, &r.nota.partidas); });
  const std::string fault = JsonFields("NotaData")
                                .Custom("Cliente", [&](const Json& v) { return cliente.Decode(v); })
                                .Custom("Nota", [&](const Json& v) { return nota.Decode(v); })
                                .Text("usertarq", &r.usertarq)
                                .Decode(*parsed);
  if (!fault.empty()) return Error(fault);
  return r;
}

}  // namespace tarq::standin
