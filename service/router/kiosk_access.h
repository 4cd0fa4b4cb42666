// Who may call what. The API and the invoice files answer only an enrolled kiosk: a browser
// that carries the kiosk cookie of an entry of "config.json", or the machine itself (loopback)
// unless TARQ_LOOPBACK_KIOSK is "0". Everything under the API needs one except an explicit
// list of open routes (the greeting, the company record, the promotions and the enrollment
// itself), so a route added later is protected without further ado. The front end's page and
// folders stay open.
#pragma once

#include <string_view>

#include "tarq/http/context.h"

namespace tarq::router {

enum class Area {
  kOpen,   // anyone
  kApi,    // an enrolled kiosk; refused with 401 and {"msg":"Kiosco no autorizado"}
  kFiles,  // an enrolled kiosk; refused with a plain 401
};

// Where a request of this method on this (decoded) path falls.
Area AreaOf(std::string_view method, std::string_view path);

// Runs after the OPTIONS middleware, so OPTIONS never reaches it.
http::HandlerFunc KioskAccessMiddleware();

}  // namespace tarq::router
