// Reading the CFDI invoice's XML by local names, from the element tree of xml_tree.h.
#include "erp/leer_xml.h"

#include <regex>

#include "erp/xml_tree.h"
#include "logger/logger.h"
#include "utils/misc.h"

namespace tarq::utils {
namespace {

// The element's or attribute's name without its namespace prefix.
std::string_view LocalName(std::string_view n) {
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The attribute `name`, or else the attribute `later` (the naming of later CFDI versions).
std::string Attr(const XmlElement& node, std::string_view name, std::string_view later = {}) {
  const std::string* fallback = nullptr;
  for (const auto& [attr_name, value] : node.attributes) {
    std::string_view local = LocalName(attr_name);
    if (local == name) return value;
    if (!later.empty() && local == later && fallback == nullptr) fallback = &value;
  }
  return fallback != nullptr ? *fallback : "";
}

const XmlElement* Child(const XmlElement& node, std::string_view name) {
  for (const auto& c : node.children)
    if (LocalName(c.name) == name) return &c;
  return nullptr;
}

std::vector<const XmlElement*> Children(const XmlElement& node, std::string_view name) {
  std::vector<const XmlElement*> out;
  for (const auto& c : node.children)
    if (LocalName(c.name) == name) out.push_back(&c);
  return out;
}

Domicilio ReadDomicilio(const XmlElement& n) {
  return {Attr(n, "calle", "Calle"),
          Attr(n, "noExterior", "NoExterior"),
          Attr(n, "noInterior", "NoInterior"),
          Attr(n, "colonia", "Colonia"),
          Attr(n, "localidad", "Localidad"),
          Attr(n, "referencia", "Referencia"),
          Attr(n, "municipio", "Municipio"),
          Attr(n, "estado", "Estado"),
          Attr(n, "pais", "Pais"),
          Attr(n, "codigoPostal", "CodigoPostal")};
}

template <class T, class F>
std::optional<T> Optional(const XmlElement& parent, std::string_view name, F read) {
  auto c = Child(parent, name);
  if (!c) return std::nullopt;
  return read(*c);
}

Concepto ReadConcepto(const XmlElement& n) {
  Concepto c{Attr(n, "cantidad", "Cantidad"),
             Attr(n, "unidad", "Unidad"),
             Attr(n, "noIdentificacion", "NoIdentificacion"),
             Attr(n, "descripcion", "Descripcion"),
             Attr(n, "valorUnitario", "ValorUnitario"),
             Attr(n, "importe", "Importe"),
             std::nullopt,
             std::nullopt};
  c.CuentaPredial = Optional<CuentaPredial>(n, "CuentaPredial", [](const XmlElement& x) {
    return CuentaPredial{Attr(x, "numero", "Numero")};
  });
  c.InformacionAduanera =
      Optional<InformacionAduanera>(n, "InformacionAduanera", [](const XmlElement& x) {
        return InformacionAduanera{Attr(x, "numero", "NumeroPedimento"), Attr(x, "fecha"),
                                   Attr(x, "aduana")};
      });
  return c;
}

Impuestos ReadImpuestos(const XmlElement& n) {
  Impuestos i{Attr(n, "totalImpuestosRetenidos", "TotalImpuestosRetenidos"),
              Attr(n, "totalImpuestosTrasladados", "TotalImpuestosTrasladados"),
              {},
              {}};
  if (auto r = Child(n, "Retenciones"))
    for (const XmlElement* x : Children(*r, "Retencion"))
      i.Retenciones.push_back({Attr(*x, "impuesto", "Impuesto"), Attr(*x, "importe", "Importe")});
  if (auto t = Child(n, "Traslados"))
    for (const XmlElement* x : Children(*t, "Traslado"))
      i.Traslados.push_back({Attr(*x, "impuesto", "Impuesto"), Attr(*x, "tasa", "TasaOCuota"),
                             Attr(*x, "importe", "Importe")});
  return i;
}

Comprobante ReadComprobante(const XmlElement& n) {
  Comprobante c;
  c.Version = Attr(n, "version", "Version");
  c.Serie = Attr(n, "serie", "Serie");
  c.Folio = Attr(n, "folio", "Folio");
  c.Fecha = Attr(n, "fecha", "Fecha");
  c.Sello = Attr(n, "sello", "Sello");
  c.FormaDePago = Attr(n, "formaDePago", "FormaPago");
  c.NoCertificado = Attr(n, "noCertificado", "NoCertificado");
  c.Certificado = Attr(n, "certificado", "Certificado");
  c.CondicionesDePago = Attr(n, "condicionesDePago", "CondicionesDePago");
  c.SubTotal = Attr(n, "subTotal", "SubTotal");
  c.Descuento = Attr(n, "descuento", "Descuento");
  c.MotivoDescuento = Attr(n, "motivoDescuento");
  c.TipoCambio = Attr(n, "TipoCambio");
  c.Moneda = Attr(n, "Moneda");
  c.Total = Attr(n, "total", "Total");
  c.TipoDeComprobante = Attr(n, "tipoDeComprobante", "TipoDeComprobante");
  c.MetodoDePago = Attr(n, "metodoDePago", "MetodoPago");
  c.LugarExpedicion = Attr(n, "LugarExpedicion");
  c.NumCtaPago = Attr(n, "numCtaPago");
  c.FolioFiscalOrig = Attr(n, "folioFiscalOrig");
  c.SerieFolioFiscalOrig = Attr(n, "serieFolioFiscalOrig");
  c.FechaFolioFiscalOrig = Attr(n, "fechaFolioFiscalOrig");
  c.MontoFolioFiscalOrig = Attr(n, "montoFolioFiscalOrig");
  c.Emisor = Optional<Emisor>(n, "Emisor", [](const XmlElement& x) {
    Emisor e{Attr(x, "rfc", "Rfc"), Attr(x, "nombre", "Nombre"), std::nullopt, std::nullopt,
             std::nullopt};
    e.DomicilioFiscal = Optional<Domicilio>(x, "DomicilioFiscal", ReadDomicilio);
    e.ExpedidoEn = Optional<Domicilio>(x, "ExpedidoEn", ReadDomicilio);
    e.RegimenFiscal = Optional<RegimenFiscal>(
        x, "RegimenFiscal", [](const XmlElement& r) { return RegimenFiscal{Attr(r, "Regimen")}; });
    return e;
  });
  c.Receptor = Optional<Receptor>(n, "Receptor", [](const XmlElement& x) {
    return Receptor{Attr(x, "rfc", "Rfc"), Attr(x, "nombre", "Nombre"),
                    Optional<Domicilio>(x, "Domicilio", ReadDomicilio)};
  });
  if (auto conceptos = Child(n, "Conceptos"))
    for (const XmlElement* x : Children(*conceptos, "Concepto"))
      c.Conceptos.push_back(ReadConcepto(*x));
  c.Impuestos = Optional<Impuestos>(n, "Impuestos", ReadImpuestos);
  c.Complemento = Optional<Complemento>(n, "Complemento", [](const XmlElement& x) {
    return Complemento{
        Optional<TimbreFiscalDigital>(x, "TimbreFiscalDigital", [](const XmlElement& t) {
          return TimbreFiscalDigital{Attr(t, "selloCFD", "SelloCFD"),
                                     Attr(t, "FechaTimbrado"),
                                     Attr(t, "noCertificadoSAT", "NoCertificadoSAT"),
                                     Attr(t, "selloSAT", "SelloSAT"),
                                     Attr(t, "UUID"),
                                     Attr(t, "version", "Version")};
        })};
  });
  return c;
}

// The encoding the XML declaration names, "" when it names none.
std::string DeclaredEncoding(const std::string& data) {
  static const std::regex decl(R"(^\s*<\?xml[^>]*?encoding\s*=\s*["']([^"']*)["'])");
  std::smatch m;
  if (std::regex_search(data.cbegin(), data.cbegin() + std::min<std::size_t>(data.size(), 200), m,
                        decl))
    return m[1].str();
  return {};
}

bool IsUtf8Name(std::string name) {
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name.empty() || name == "utf-8" || name == "utf8";
}

}  // namespace

Comprobante ReadXMLFromFile(const std::string& path) {
  auto file = ReadFile(path);
  if (!file) {
    logger::Println(file.error().text());
    return {};
  }
  const std::string& data = *file;
  if (!IsUtf8Name(DeclaredEncoding(data))) return {};
  // A parse failure is not reported: what was read before it is kept.
  auto root = ParseXmlTree(data);
  if (!root) return {};
  return ReadComprobante(*root);
}

}  // namespace tarq::utils
