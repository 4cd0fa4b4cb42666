// The service's own middleware: cross-origin headers on every answer and the OPTIONS answer.
#include "router/middleware.h"

namespace tarq::router {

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
