// The CFDI invoice as read from its XML file for the e-mail: elements and attributes matched
// by local name. The attributes are those of CFDI 3.2 (lower camel case); where one is absent
// the capitalised attribute of the same meaning (CFDI 3.3 and 4.0) is taken instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarq::utils {

struct Domicilio {
  std::string Calle, NoExterior, NoInterior, Colonia, Localidad, Referencia, Municipio, Estado,
      Pais, CodigoPostal;
};
struct RegimenFiscal {
  std::string Regimen;
};
struct Emisor {
  std::string Rfc, Nombre;
  std::optional<Domicilio> DomicilioFiscal, ExpedidoEn;
  std::optional<utils::RegimenFiscal> RegimenFiscal;
};
struct Receptor {
  std::string Rfc, Nombre;
  std::optional<utils::Domicilio> Domicilio;
};
struct CuentaPredial {
  std::string Numero;
};
struct InformacionAduanera {
  std::string Numero, Fecha, Aduana;
};
struct Concepto {
  std::string Cantidad, Unidad, NoIdentificacion, Descripcion, ValorUnitario, Importe;
  std::optional<utils::CuentaPredial> CuentaPredial;
  std::optional<utils::InformacionAduanera> InformacionAduanera;
};
struct Retencion {
  std::string Impuesto, Importe;
};
struct Traslado {
  std::string Impuesto, Tasa, Importe;
};
struct Impuestos {
  std::string TotalImpuestosRetenidos, TotalImpuestosTrasladados;
  std::vector<Retencion> Retenciones;
  std::vector<Traslado> Traslados;
};
struct TimbreFiscalDigital {
  std::string SelloCFD, FechaTimbrado, NoCertificadoSAT, SelloSAT, UUID, Version;
};
struct Complemento {
  std::optional<utils::TimbreFiscalDigital> TimbreFiscalDigital;
};
struct Comprobante {
  std::string Version, Serie, Folio, Fecha, Sello, FormaDePago, NoCertificado, Certificado,
      CondicionesDePago, SubTotal, Descuento, MotivoDescuento, TipoCambio, Moneda, Total,
      TipoDeComprobante, MetodoDePago, LugarExpedicion, NumCtaPago, FolioFiscalOrig,
      SerieFolioFiscalOrig, FechaFolioFiscalOrig, MontoFolioFiscalOrig;
  std::optional<utils::Emisor> Emisor;
  std::optional<utils::Receptor> Receptor;
  std::vector<Concepto> Conceptos;
  std::optional<utils::Impuestos> Impuestos;
  std::optional<utils::Complemento> Complemento;
};

// Reads the CFDI at `path`. Never fails: a file that cannot be read (logged), that is not XML
// or that declares an encoding other than UTF-8 gives what could be read, often nothing.
Comprobante ReadXMLFromFile(const std::string& path);

}  // namespace tarq::utils
