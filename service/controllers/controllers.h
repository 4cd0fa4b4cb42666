// The HTTP handlers of the kiosk's API.
#pragma once

#include "tarq/http/context.h"

namespace tarq::controllers {

void ArticuloGet(http::Context& c);      // GET /articulos/:numart
void LstClientes(http::Context& c);      // GET /clientes?buscar=
void GetCliente(http::Context& c);       // GET /cliente/:numcli?sucursal=
void GetNota(http::Context& c);          // GET /nota/:numdoc
void FacturarNota(http::Context& c);     // POST /nota/facturar
void GetFacturaNota(http::Context& c);   // GET /nota/:numdoc/factura
void ReenviarFactura(http::Context& c);  // POST /nota/:numdoc/reenviar {"rfc"}
void LstPromos(http::Context& c);        // GET /list-promos
void GetCia(http::Context& c);           // GET /cia
void AltaKiosco(http::Context& c);       // POST /kiosco
void GetKiosco(http::Context& c);        // GET /kiosco

}  // namespace tarq::controllers
