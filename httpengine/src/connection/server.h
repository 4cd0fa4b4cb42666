// Serving: listens, then serves with a few I/O threads (one per core), each with an I/O context
// of its own, which read and write their connections without blocking, and bounded pools of
// worker threads (the common one and one per lane), which run the requests' handler chains.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "request_handler.h"
#include "tarq/error.h"

namespace tarq::http::detail {

// How Serve waits for an address in use (see Engine::RetryAddressInUse).
struct AddressWait {
  std::chrono::seconds how_long{0};
  std::function<void(const std::string&)> on_first_wait;
};

// Listens on `address` and serves its connections' requests with `handler`, blocking, until a
// failure ends it (see Engine::Run).
MaybeError Serve(std::string_view address, std::shared_ptr<const RequestHandler> handler,
                 const AddressWait& address_wait,
                 const std::function<void(unsigned short)>& on_listening);

}  // namespace tarq::http::detail
