// The engine's tables: middleware, routing trees per method, routes and page templates.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "context_state.h"
#include "route_tree.h"
#include "tarq/http/context.h"

namespace tarq::http::detail {

// The lane of routes whose handlers never block (RouterGroup::NonBlocking): they run on the I/O
// thread that read the request.
constexpr int kIoThreadLane = -2;

struct Route {
  std::string pattern;
  std::vector<HandlerFunc> handlers;
  int lane = -1;  // index in EngineState::lanes; -1: the common workers; or kIoThreadLane
};

// A lane of RouterGroup::Lane: its name (in error texts) and the text of its thread limit, read
// when the engine starts serving.
struct LaneSpec {
  std::string name;
  std::string max_running;
};

struct EngineState {
  std::vector<HandlerFunc> middleware;                  // Engine::Use, run for every request
  std::map<std::string, RouteTree, std::less<>> trees;  // by method
  std::vector<Route> routes;
  std::map<std::string, std::string, std::less<>> templates;  // name -> file path
  std::vector<LaneSpec> lanes;

  // Runs the request in `s` through its chain and leaves the answer in `s`.
  void Dispatch(ContextState& s) const;
};

// The static-folder handler of RouterGroup::Static.
HandlerFunc MakeStaticHandler(std::string folder, bool listing);
// The text of the exception being handled; `broken` tells whether it means a broken connection.
std::string DescribeCurrentException(bool* broken);
// Serialises writes to standard error.
std::mutex& ErrorMutex();
// Writes a fault report for the exception being handled to standard error.
void ReportFault(const ContextState* s, const char* prefix);

}  // namespace tarq::http::detail
