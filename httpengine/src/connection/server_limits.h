// The server's limits, read from the settings when it starts: worker threads, connections held
// at once, the request bytes one client address may have held, and the time limits of a
// connection.
#pragma once

#include <chrono>
#include <cstddef>

#include "tarq/error.h"

namespace tarq::http::detail {

struct ServerLimits {
  std::size_t workers = 64;           // most handler chains running at once
  std::size_t max_connections = 256;  // most connections held at once
  // Most bytes of requests (header and body, as read) one client address may have held at once.
  std::size_t client_budget = std::size_t{32} << 20;
  // From a request's first byte to the end of its header.
  std::chrono::milliseconds header_timeout{30000};
  // Most time a request body or an answer may go without a byte moving.
  std::chrono::milliseconds stall_timeout{30000};
  // Most time a connection may wait for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{60000};
};

// The limits from TARQ_HTTP_WORKERS, TARQ_HTTP_MAX_CONNECTIONS, TARQ_HTTP_CLIENT_BUDGET and the
// time-outs; a malformed
// value is a failure whose text names it.
Expected<ServerLimits> ReadServerLimits();

}  // namespace tarq::http::detail
