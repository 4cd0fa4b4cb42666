// The HTTP engine of the service: default middleware, the cross-origin, OPTIONS and kiosk
// middleware, the files and front-end folders, the page, and the API under "/tarqapi/v1".
#include "router/router.h"

#include "controllers/controllers.h"
#include "router/kiosk_access.h"
#include "router/middleware.h"
#include "tarq/json_writer.h"
#include "tarq/settings.h"
#include "utils/config.h"

namespace tarq::router {

std::unique_ptr<http::Engine> SetupRouter() {
  auto r = http::Engine::Default();
  r->Use(CORSMiddleware());
  r->Use(OptionMiddleware());
  r->Use(KioskAccessMiddleware());

  // A kiosk downloads only the files it was given: no listing.
  r->Static("/files", utils::Dir_files, /*listing=*/false);
  r->LoadHTMLFile("index.html", utils::Dir_public + "/index.html");
  r->GET("/", [](http::Context& c) { c.HTML(200, "index.html"); });
  for (const char* folder : {"css", "fonts", "img", "js", "dist", "views"})
    r->Static(folder, utils::Dir_public + "/" + folder, /*listing=*/false);

  http::RouterGroup api = r->Group("/tarqapi/v1");
  api.NonBlocking().GET("/hello", [body = JsonObject1("msg", "Hello TARQAPI")](http::Context& c) {
    c.JSON(200, body);
  });
  api.GET("/clientes", controllers::LstClientes);
  api.GET("/cliente/:numcli", controllers::GetCliente);
  api.GET("/nota/:numdoc", controllers::GetNota);
  // Invoicings wait for the ERP, and they and the resends of a lost invoice a few seconds for the
  // mail: they run on workers of their own, so that reads and downloads always find a worker
  // however many of them are waiting.
  http::RouterGroup invoicing = api.Lane("TARQ_ERP_CALLS", settings::ErpCalls());
  invoicing.POST("/nota/facturar", controllers::FacturarNota);
  invoicing.POST("/nota/:numdoc/reenviar", controllers::ReenviarFactura);
  api.GET("/nota/:numdoc/factura", controllers::GetFacturaNota);
  api.GET("/articulos/:numart", controllers::ArticuloGet);
  api.GET("/list-promos", controllers::LstPromos);
  api.Static("/promos/", utils::Dir_promos, /*listing=*/true);
  api.GET("/cia", controllers::GetCia);
  api.POST("/kiosco", controllers::AltaKiosco);
  api.GET("/kiosco", controllers::GetKiosco);
  return r;
}

}  // namespace tarq::router
