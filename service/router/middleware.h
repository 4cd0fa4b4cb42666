// The service's own middleware: cross-origin headers on every answer and the OPTIONS answer.
#pragma once

#include "tarq/http/context.h"

namespace tarq::router {

http::HandlerFunc CORSMiddleware();
http::HandlerFunc OptionMiddleware();

}  // namespace tarq::router
