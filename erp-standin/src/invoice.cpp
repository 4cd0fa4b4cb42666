// Building the invoice and writing its CFDI (see invoice.h). The seal and certificate values
// are stand-ins: nothing here is signed or stamped by the tax authority.
#include "invoice.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include "tarq/base64.h"
#include "xml_writer.h"

namespace tarq::standin {
namespace {

// Halves go away from zero, as std::round does: 0.125 becomes 12.5, then 13, then 0.13.
double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// At most three decimals, without trailing zeros: 1.25 prints as "1.250" and becomes "1.25".
std::string Quantity(double v) {
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.3f", v);
  std::string s = buf.data();
  while (s.back() == '0') s.pop_back();
  // "%.3f" leaves a point that stops the zero stripping, so 10 goes from "10.000" to "10." and
  // then to "10", never to "1".
  if (s.back() == '.') s.pop_back();
  return s;
}

// Local time without a zone suffix, such as 2024-03-05T09:07:00; the result depends on the time
// zone set for the process.
std::string LocalIso(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::array<char, 32> buf{};
  std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  return buf.data();
}

// Random bytes from the system's generator (the stamp UUID and the stand-in seals).
void RandomBytes(unsigned char* out, std::size_t n) {
  // Each call of the device yields 32 bits, spread over four bytes from the lowest up. The inner
  // bound on i + k keeps a length that is not a multiple of 4 from writing past the end.
  std::random_device device;
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned int r = device();
    for (std::size_t k = 0; k < 4 && i + k < n; ++k)
      out[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
}

// Stand-in seal: Base64 of random bytes, shaped like the real one.
std::string FakeSeal() {
  // Drawn anew at each call, so two XML texts of the same invoice differ in their seals.
  std::string bytes(256, '\0');
  RandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return base64::Encode(bytes);
}

// The regime code at the start of the company's regime text, else 601 (general regime).
std::string RegimeCode(const std::string& regimen) {
  // The length is tested first so that the three indexes stay inside the text. "612 Personas"
  // gives "612"; an empty text or "61" gives the default.
  if (regimen.size() >= 3 && std::isdigit(static_cast<unsigned char>(regimen[0])) &&
      std::isdigit(static_cast<unsigned char>(regimen[1])) &&
      std::isdigit(static_cast<unsigned char>(regimen[2])))
    return regimen.substr(0, 3);
  return "601";
}

void Attr(XmlElement& n, const char* name, const std::string& value) { n.Attr(name, value); }

}  // namespace

std::string Money(double value) {
  // Adding 0.0 turns a negative zero into a plain one: -0.001 rounds to -0.0 and would otherwise
  // print as "-0.00".
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.2f", Round2(value) + 0.0);
  return buf.data();
}

std::string NewUuid() {
  std::array<unsigned char, 16> b{};
  RandomBytes(b.data(), b.size());
  // The high four bits hold the version, 4, and the low four stay random: A7 becomes 47.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits hold the variant, binary 10, so FF becomes BF and the fourth group starts
  // with 8, 9, A or B.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::array<char, 40> buf{};
  std::snprintf(buf.data(), buf.size(),
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return buf.data();
}

// Quantities, prices and texts come from the stored items, and only the customer's data from the
// request. Amounts are rounded per line before they are added, so the totals agree with the lines
// as printed.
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
    // The braces fill the first three members in declaration order (numart, descrip, unidad), so
    // reordering them in the struct would silently swap texts. An empty description falls back to
    // the article number.
    Concepto c{item.numart, item.descrip.empty() ? item.numart : item.descrip,
               item.unidad.empty() ? "PZA" : item.unidad};
    c.cant = item.cant;
    c.precio = item.precio;
    // With cant 2, precio 50, pjedesc 10 and impuesto1 16: importe 100, descuento 10, iva 16% of
    // 90 = 14.40, which adds 104.40 to the total.
    c.importe = Round2(item.cant * item.precio);
    c.descuento = Round2(c.importe * item.pjedesc / 100.0);
    // A rate of zero or less counts as exempt too, so such a line adds nothing to iva or base_iva.
    c.excento = item.excento || item.impuesto1 <= 0;
    c.iva = c.excento ? 0 : Round2((c.importe - c.descuento) * item.impuesto1 / 100.0);
    inv.subtotal += c.importe;
    inv.descuento += c.descuento;
    inv.iva += c.iva;
    if (!c.excento) inv.base_iva += c.importe - c.descuento;
    inv.conceptos.push_back(std::move(c));
  }
  // Sums of rounded doubles still pick up tiny binary errors; rounding again removes them before
  // the total is formed from the three.
  inv.subtotal = Round2(inv.subtotal);
  inv.descuento = Round2(inv.descuento);
  inv.iva = Round2(inv.iva);
  inv.total = Round2(inv.subtotal - inv.descuento + inv.iva);
  return inv;
}

// One walk writes both versions: most values differ only in the attribute's name, and the v40
// tests mark what exists in just one of them. Amounts go through Money, so they have two decimals.
std::string CfdiXml(const Invoice& inv, CfdiNaming naming) {
  const bool v40 = naming == CfdiNaming::kV40;
  XmlElement root("cfdi:Comprobante");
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
  // Left out when there is no discount, instead of being written as 0.00.
  if (inv.descuento > 0) a("Descuento", "descuento", Money(inv.descuento));
  a("Moneda", "Moneda", "MXN");
  a("Total", "total", Money(inv.total));
  a("TipoDeComprobante", "tipoDeComprobante", v40 ? "I" : "ingreso");
  if (v40) Attr(root, "Exportacion", "01");
  a("MetodoPago", "metodoDePago", v40 ? "PUE" : "01");
  a("LugarExpedicion", "LugarExpedicion", inv.emisor.cp);

  auto& emisor = root.Child("cfdi:Emisor");
  Attr(emisor, v40 ? "Rfc" : "rfc", inv.emisor.rfc);
  Attr(emisor, v40 ? "Nombre" : "nombre", inv.emisor.nombre);
  // 4.0 takes just the three-digit code as an attribute, while 3.2 gets a child element with the
  // company's whole regime text.
  if (v40)
    Attr(emisor, "RegimenFiscal", RegimeCode(inv.emisor.regimen));
  else
    Attr(emisor.Child("cfdi:RegimenFiscal"), "Regimen", inv.emisor.regimen);

  auto& receptor = root.Child("cfdi:Receptor");
  Attr(receptor, v40 ? "Rfc" : "rfc", inv.receptor_rfc);
  Attr(receptor, v40 ? "Nombre" : "nombre", inv.receptor_nombre);
  if (v40) {
    Attr(receptor, "DomicilioFiscalReceptor", inv.receptor_cp);
    Attr(receptor, "RegimenFiscalReceptor", inv.receptor_rfc.size() == 13 ? "612" : "601");
    Attr(receptor, "UsoCFDI", "G03");
  }

  auto& conceptos = root.Child("cfdi:Conceptos");
  for (const Concepto& c : inv.conceptos) {
    auto& n = conceptos.Child("cfdi:Concepto");
    if (v40) Attr(n, "ClaveProdServ", "01010101");
    Attr(n, v40 ? "NoIdentificacion" : "noIdentificacion", c.numart);
    Attr(n, v40 ? "Cantidad" : "cantidad", Quantity(c.cant));
    if (v40) Attr(n, "ClaveUnidad", "H87");
    Attr(n, v40 ? "Unidad" : "unidad", c.unidad);
    Attr(n, v40 ? "Descripcion" : "descripcion", c.descrip);
    Attr(n, v40 ? "ValorUnitario" : "valorUnitario", Money(c.precio));
    Attr(n, v40 ? "Importe" : "importe", Money(c.importe));
    if (v40 && c.descuento > 0) Attr(n, "Descuento", Money(c.descuento));
    // This code and the tax block below must follow the same flag: "02" declares a taxed line and
    // comes with a Traslado, "01" comes with none.
    if (v40) Attr(n, "ObjetoImp", c.excento ? "01" : "02");
    if (v40 && !c.excento) {
      auto& t = n.Child("cfdi:Impuestos").Child("cfdi:Traslados").Child("cfdi:Traslado");
      // The base is net of the discount, as in BuildInvoice: an importe of 100 with a descuento of
      // 10 gives 90.00.
      Attr(t, "Base", Money(c.importe - c.descuento));
      Attr(t, "Impuesto", "002");
      Attr(t, "TipoFactor", "Tasa");
      Attr(t, "TasaOCuota", "0.160000");
      Attr(t, "Importe", Money(c.iva));
    }
  }

  // The 3.2 lines carry no tax of their own, so in that version the tax appears only in this
  // summary.
  auto& impuestos = root.Child("cfdi:Impuestos");
  Attr(impuestos, v40 ? "TotalImpuestosTrasladados" : "totalImpuestosTrasladados", Money(inv.iva));
  auto& traslado = impuestos.Child("cfdi:Traslados").Child("cfdi:Traslado");
  if (v40) {
    // base_iva is summed over the taxed lines only, so with exempt lines it is lower than subtotal
    // less descuento.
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

  auto& tfd = root.Child("cfdi:Complemento").Child("tfd:TimbreFiscalDigital");
  Attr(tfd, v40 ? "Version" : "version", v40 ? "1.1" : "1.0");
  Attr(tfd, "UUID", inv.uuid);
  // The stamp takes the invoice's own date, so both times in the document are equal.
  Attr(tfd, "FechaTimbrado", inv.fecha);
  if (v40) Attr(tfd, "RfcProvCertif", "SAT970701NN3");
  Attr(tfd, v40 ? "SelloCFD" : "selloCFD", FakeSeal());
  Attr(tfd, v40 ? "NoCertificadoSAT" : "noCertificadoSAT", "00001000000500000001");
  Attr(tfd, v40 ? "SelloSAT" : "selloSAT", FakeSeal());

  return root.Document();
}

}  // namespace tarq::standin
