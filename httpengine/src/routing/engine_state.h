// The engine's tables: middleware, routing trees per method, routes and page templates.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context_state.h"
#include "request_handler.h"
#include "route_tree.h"
#include "tarq/http/context.h"

namespace tarq::http::detail {

// The lane of routes whose handlers never block (RouterGroup::NonBlocking): they run on the I/O
// thread that read the request.
constexpr int kIoThreadLane = RequestHandler::kIoThread;

struct Route {
  std::string pattern;
  std::vector<HandlerFunc> handlers;
  int lane = RequestHandler::kCommonWorkers;  // or an index in EngineState::lanes, or kIoThreadLane
};

// A lane of RouterGroup::Lane: its name (in error texts) and the text of its thread limit, read
// when the engine starts serving.
struct LaneSpec {
  std::string name;
  std::string max_running;
};

// What the connections ask of the engine (lanes.cpp, engine.cpp, recovery.cpp).
struct EngineState final : RequestHandler {
  std::vector<HandlerFunc> middleware;                  // Engine::Use, run for every request
  std::map<std::string, RouteTree, std::less<>> trees;  // by method
  std::vector<Route> routes;
  std::map<std::string, std::string, std::less<>> templates;  // name -> file path
  std::vector<LaneSpec> lanes;

  // Runs the request in `s` through its chain and leaves the answer in `s`.
  void Dispatch(ContextState& s) const;

  Expected<std::vector<std::size_t>> LaneLimits() const override;
  std::unique_ptr<Exchange> NewExchange() const override {
    return std::make_unique<ContextState>();
  }
  int LaneOf(Exchange& s) const override;
  void Run(Exchange& s) const override { Dispatch(StateOf(s)); }
  void ReportFault(const Exchange* s, const char* prefix) const override;
};

// The text of the exception being handled; `broken` tells whether it means a broken connection.
std::string DescribeCurrentException(bool* broken);
// Writes a fault report for the exception being handled to standard error.
void ReportFault(const Exchange* s, const char* prefix);

}  // namespace tarq::http::detail
