// What a connection asks of the engine that answers its requests, which the routing implements:
// the exchange a request is read into, where the request runs, running it, and reporting a
// fault. The connection knows the pools that run requests only by number, and nothing of routes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "exchange.h"
#include "tarq/error.h"

namespace tarq::http::detail {

class RequestHandler {
 public:
  // Where a request runs, besides the lanes 0, 1, ...: the common workers, or at once on the
  // connection's I/O thread (a route that never blocks).
  static constexpr int kCommonWorkers = -1;
  static constexpr int kIoThread = -2;

  // The thread limit of each lane, in their order; fails on the first limit that is not a number
  // of threads.
  virtual Expected<std::vector<std::size_t>> LaneLimits() const = 0;
  // A connection's exchange, reused for each of its requests; the handler keeps its own part of a
  // request in it. Only exchanges made here are handed to the calls below.
  virtual std::unique_ptr<Exchange> NewExchange() const = 0;
  // Where the request read into `s` (method, path and body read) runs. What is found to say so
  // may be kept in `s` for Run.
  virtual int LaneOf(Exchange& s) const = 0;
  // Runs the request in `s` and leaves its answer there. Throws what escapes the handlers.
  virtual void Run(Exchange& s) const = 0;
  // Writes a report of the exception being handled, and of the request in `s` when given, to
  // standard error.
  virtual void ReportFault(const Exchange* s, const char* prefix) const = 0;

 protected:
  ~RequestHandler() = default;
};

}  // namespace tarq::http::detail
