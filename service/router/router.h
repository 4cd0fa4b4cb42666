// The HTTP engine of the service: middleware, static folders, the page and the API routes.
#pragma once

#include <memory>

#include "tarq/http/engine.h"

namespace tarq::router {

// Builds the engine once per run of the start-up sequence, after the working directories are
// set.
std::unique_ptr<http::Engine> SetupRouter();

}  // namespace tarq::router
