// The service's own middleware: cross-origin headers on every answer and the OPTIONS answer.
#include "router/middleware.h"

namespace tarq::router {

// Every origin may call, but without credentials: with "*" and no
// "Access-Control-Allow-Credentials" a browser sends no cookie on another origin's calls and
// lets no page of another origin read an answer it got with one. The API and the invoice files
// answer only a browser with the kiosk cookie (router/kiosk_access.h), so a page of another
// origin gets 401 and no data. Keep it so: allowing credentials would hand them a kiosk's data.
http::HandlerFunc CORSMiddleware() {
  return [](http::Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    c.SetHeader("Access-Control-Allow-Headers", "Origin, auth, Content-Type, Accept");
    c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    c.SetHeader("Connection", "keep-alive");
    c.Next();
  };
}

http::HandlerFunc OptionMiddleware() {
  return [](http::Context& c) {
    if (c.Method() == "OPTIONS") {
      c.Status(200);
      c.Abort();
      return;
    }
    c.Next();
  };
}

}  // namespace tarq::router
