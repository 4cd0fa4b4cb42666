// The invoice request as the kiosk's service hands it over ("NotaData"): the customer, the
// note with its items and the ERP user. Only what the stand-in uses is kept.
#pragma once

#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::standin {

struct PostedItem {
  std::string numart, cant, precio, pjedesc, impuesto1, unidad, descrip;
};

struct PostedNote {
  std::string tipodoc, numdoc, numcli, importe;
  std::vector<PostedItem> partidas;
};

struct PostedCustomer {
  std::string rfc, nomcli, cp, email1, email2;
};

struct InvoiceRequest {
  PostedCustomer cliente;
  PostedNote nota;
  std::string usertarq;
};

// Reads the request JSON with the system's reading rules (keys exact, then in any case).
Expected<InvoiceRequest> ParseInvoiceRequest(const std::string& json);

}  // namespace tarq::standin
