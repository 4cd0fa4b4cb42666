// The invoice the stand-in issues for a note, and its CFDI XML: version 4.0, or the 3.2
// attribute naming when asked (older ERP installations still produce it).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "company.h"
#include "request.h"

namespace tarq::standin {

enum class CfdiNaming { kV40, kV32 };

struct Concepto {
  std::string numart, descrip, unidad;
  double cant = 0, precio = 0, importe = 0, descuento = 0, iva = 0;
  bool excento = false;
};

struct Invoice {
  std::string serie, folio, fecha, uuid;
  CompanyRecord emisor;
  std::string receptor_rfc, receptor_nombre, receptor_cp;
  std::vector<Concepto> conceptos;
  double subtotal = 0, descuento = 0, iva = 0, total = 0;
  double base_iva = 0;  // the amount the tax applies to
};

// The invoice of the stored note's items for the posted customer, dated `now` (local time),
// with a fresh stamp UUID.
Invoice BuildInvoice(const InvoiceRequest& request, const StoredNote& note,
                     const std::vector<StoredItem>& items, const CompanyRecord& company,
                     std::time_t now);

std::string CfdiXml(const Invoice& invoice, CfdiNaming naming);

// A random (version 4) UUID in upper case.
std::string NewUuid();

// Money with two decimals, "." as separator.
std::string Money(double value);

}  // namespace tarq::standin
