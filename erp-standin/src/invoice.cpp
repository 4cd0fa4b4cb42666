// Building the invoice and writing its CFDI (see invoice.h). The seal and certificate values
// are stand-ins: nothing here is signed or stamped by the tax authority.
#include "invoice.h"

#include <openssl/rand.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>
#include <sstream>

#include "tarq/base64.h"

namespace tarq::standin {
namespace {

double Round2(double v) { return std::round(v * 100.0) / 100.0; }

std::string Quantity(double v) {
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.3f", v);
  std::string s = buf.data();
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string LocalIso(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::array<char, 32> buf{};
  std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  return buf.data();
}

// Stand-in seal: Base64 of random bytes, shaped like the real one.
std::string FakeSeal() {
  std::string bytes(256, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return base64::Encode(bytes);
}

// The regime code at the start of the company's regime text, else 601 (general regime).
std::string RegimeCode(const std::string& regimen) {
  if (regimen.size() >= 3 && std::isdigit(static_cast<unsigned char>(regimen[0])) &&
      std::isdigit(static_cast<unsigned char>(regimen[1])) &&
      std::isdigit(static_cast<unsigned char>(regimen[2])))
    return regimen.substr(0, 3);
  return "601";
}

void Attr(pugi::xml_node n, const char* name, const std::string& value) {
  n.append_attribute(name) = value.c_str();
}

}  // namespace

std::string Money(double value) {
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.2f", Round2(value) + 0.0);
  return buf.data();
}

std::string NewUuid() {
  std::array<unsigned char, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::array<char, 40> buf{};
  std::snprintf(buf.data(), buf.size(),
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return buf.data();
}

Invoice BuildInvoice(const InvoiceRequest& request, const StoredNote& note,
                     const std::vector<StoredItem>& items, const CompanyRecord& company,
                     std::time_t now) {
  Invoice inv;
  inv.serie = "NV";
  inv.folio = note.numdoc;
  inv.fecha = LocalIso(now);
  inv.uuid = NewUuid();
  inv.emisor = company;
  inv.receptor_rfc = request.cliente.rfc;
  inv.receptor_nombre = request.cliente.nomcli;
  inv.receptor_cp = request.cliente.cp;
  for (const StoredItem& item : items) {
    Concepto c{item.numart, item.descrip.empty() ? item.numart : item.descrip,
               item.unidad.empty() ? "PZA" : item.unidad};
    c.cant = item.cant;
    c.precio = item.precio;
    c.importe = Round2(item.cant * item.precio);
    c.descuento = Round2(c.importe * item.pjedesc / 100.0);
    c.excento = item.excento || item.impuesto1 <= 0;
    c.iva = c.excento ? 0 : Round2((c.importe - c.descuento) * item.impuesto1 / 100.0);
    inv.subtotal += c.importe;
    inv.descuento += c.descuento;
    inv.iva += c.iva;
    if (!c.excento) inv.base_iva += c.importe - c.descuento;
    inv.conceptos.push_back(std::move(c));
  }
  inv.subtotal = Round2(inv.subtotal);
  inv.descuento = Round2(inv.descuento);
  inv.iva = Round2(inv.iva);
  inv.total = Round2(inv.subtotal - inv.descuento + inv.iva);
  return inv;
}

std::string CfdiXml(const Invoice& inv, CfdiNaming naming) {
  const bool v40 = naming == CfdiNaming::kV40;
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";

  auto root = doc.append_child("cfdi:Comprobante");
  Attr(root, "xmlns:cfdi", v40 ? "http://www.sat.gob.mx/cfd/4" : "http://www.sat.gob.mx/cfd/3");
  Attr(root, "xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital");
  // Attribute names: 4.0 capitalised, 3.2 in lower camel case (a few were capitalised there too).
  auto a = [&](const char* n40, const char* n32, const std::string& value) {
    Attr(root, v40 ? n40 : n32, value);
  };
  a("Version", "version", v40 ? "4.0" : "3.2");
  a("Serie", "serie", inv.serie);
  a("Folio", "folio", inv.folio);
  a("Fecha", "fecha", inv.fecha);
  a("Sello", "sello", FakeSeal());
  a("FormaPago", "formaDePago", v40 ? "01" : "PAGO EN UNA SOLA EXHIBICION");
  a("NoCertificado", "noCertificado", "00001000000500000000");
  a("Certificado", "certificado", FakeSeal());
  a("SubTotal", "subTotal", Money(inv.subtotal));
  if (inv.descuento > 0) a("Descuento", "descuento", Money(inv.descuento));
  a("Moneda", "Moneda", "MXN");
  a("Total", "total", Money(inv.total));
  a("TipoDeComprobante", "tipoDeComprobante", v40 ? "I" : "ingreso");
  if (v40) Attr(root, "Exportacion", "01");
  a("MetodoPago", "metodoDePago", v40 ? "PUE" : "01");
  a("LugarExpedicion", "LugarExpedicion", inv.emisor.cp);

  auto emisor = root.append_child("cfdi:Emisor");
  Attr(emisor, v40 ? "Rfc" : "rfc", inv.emisor.rfc);
  Attr(emisor, v40 ? "Nombre" : "nombre", inv.emisor.nombre);
  if (v40)
    Attr(emisor, "RegimenFiscal", RegimeCode(inv.emisor.regimen));
  else
    Attr(emisor.append_child("cfdi:RegimenFiscal"), "Regimen", inv.emisor.regimen);

  auto receptor = root.append_child("cfdi:Receptor");
  Attr(receptor, v40 ? "Rfc" : "rfc", inv.receptor_rfc);
  Attr(receptor, v40 ? "Nombre" : "nombre", inv.receptor_nombre);
  if (v40) {
    Attr(receptor, "DomicilioFiscalReceptor", inv.receptor_cp);
    Attr(receptor, "RegimenFiscalReceptor", inv.receptor_rfc.size() == 13 ? "612" : "601");
    Attr(receptor, "UsoCFDI", "G03");
  }

  auto conceptos = root.append_child("cfdi:Conceptos");
  for (const Concepto& c : inv.conceptos) {
    auto n = conceptos.append_child("cfdi:Concepto");
    if (v40) Attr(n, "ClaveProdServ", "01010101");
    Attr(n, v40 ? "NoIdentificacion" : "noIdentificacion", c.numart);
    Attr(n, v40 ? "Cantidad" : "cantidad", Quantity(c.cant));
    if (v40) Attr(n, "ClaveUnidad", "H87");
    Attr(n, v40 ? "Unidad" : "unidad", c.unidad);
    Attr(n, v40 ? "Descripcion" : "descripcion", c.descrip);
    Attr(n, v40 ? "ValorUnitario" : "valorUnitario", Money(c.precio));
    Attr(n, v40 ? "Importe" : "importe", Money(c.importe));
    if (v40 && c.descuento > 0) Attr(n, "Descuento", Money(c.descuento));
    if (v40) Attr(n, "ObjetoImp", c.excento ? "01" : "02");
    if (v40 && !c.excento) {
      auto t = n.append_child("cfdi:Impuestos")
                   .append_child("cfdi:Traslados")
                   .append_child("cfdi:Traslado");
      Attr(t, "Base", Money(c.importe - c.descuento));
      Attr(t, "Impuesto", "002");
      Attr(t, "TipoFactor", "Tasa");
      Attr(t, "TasaOCuota", "0.160000");
      Attr(t, "Importe", Money(c.iva));
    }
  }

  auto impuestos = root.append_child("cfdi:Impuestos");
  Attr(impuestos, v40 ? "TotalImpuestosTrasladados" : "totalImpuestosTrasladados", Money(inv.iva));
  auto traslado = impuestos.append_child("cfdi:Traslados").append_child("cfdi:Traslado");
  if (v40) {
    Attr(traslado, "Base", Money(inv.base_iva));
    Attr(traslado, "Impuesto", "002");
    Attr(traslado, "TipoFactor", "Tasa");
    Attr(traslado, "TasaOCuota", "0.160000");
    Attr(traslado, "Importe", Money(inv.iva));
  } else {
    Attr(traslado, "impuesto", "IVA");
    Attr(traslado, "tasa", "16.00");
    Attr(traslado, "importe", Money(inv.iva));
  }

  auto tfd = root.append_child("cfdi:Complemento").append_child("tfd:TimbreFiscalDigital");
  Attr(tfd, v40 ? "Version" : "version", v40 ? "1.1" : "1.0");
  Attr(tfd, "UUID", inv.uuid);
  Attr(tfd, "FechaTimbrado", inv.fecha);
  if (v40) Attr(tfd, "RfcProvCertif", "SAT970701NN3");
  Attr(tfd, v40 ? "SelloCFD" : "selloCFD", FakeSeal());
  Attr(tfd, v40 ? "NoCertificadoSAT" : "noCertificadoSAT", "00001000000500000001");
  Attr(tfd, v40 ? "SelloSAT" : "selloSAT", FakeSeal());

  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace tarq::standin
