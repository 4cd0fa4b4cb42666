// The service's own middleware: cross-origin headers on every answer and the OPTIONS answer.
#include "router/middleware.h"

namespace tarq::router {

// Every origin may call, but without credentials: with "*" and no
// "Access-Control-Allow-Credentials" a page of another origin calls without the kiosk's cookie,
// and the browser lets it read no answer to a call it made with the cookie. The API and the
// invoice files answer only a kiosk (router/kiosk_access.h), so such a page gets 401 and no
// data. Keep it so: allowing credentials would let any page read a kiosk's answers.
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
