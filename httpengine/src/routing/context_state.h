// The state behind a Context: the request and the answer being built, the route and the chain.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "content.h"
#include "exchange.h"
#include "route_tree.h"
#include "tarq/http/context.h"

namespace tarq::http::detail {

struct EngineState;

constexpr int kRouteNotSought = -2;
constexpr std::size_t kAbortIndex = std::numeric_limits<std::size_t>::max() / 2;

// What the engine finds for a request beside its exchange: the route and its parameters, the
// chain of handlers and the errors they record.
struct RouteState {
  const EngineState* engine = nullptr;
  std::string full_path;
  Params params;
  int route = kRouteNotSought;  // the matching route once sought, or -1 for none

  // The chain.
  std::vector<const HandlerFunc*> chain;
  std::size_t index = static_cast<std::size_t>(-1);

  std::vector<std::string> errors;

  bool operator==(const RouteState&) const = default;
};

// The state behind a Context: the exchange the connection reads and writes, and the engine's
// part. The engine makes every exchange it is handed (EngineState::NewExchange).
struct ContextState final : Exchange, RouteState {
  // Makes the state that of a new request, keeping the memory of the body buffers, of short
  // texts and of the lists.
  void Reset() override;

  // Field by field; lists and texts by their contents, not their memory.
  bool operator==(const ContextState&) const = default;
};

// The engine's state of an exchange it made.
inline ContextState& StateOf(Exchange& e) { return static_cast<ContextState&>(e); }
inline const ContextState* StateOf(const Exchange* e) {
  return static_cast<const ContextState*>(e);
}

// Gives the engine's own code access to what Context hides.
class ContextAccess {
 public:
  static Context Make(ContextState* s) { return Context(s); }
  static ContextState& State(Context& c) { return *c.s_; }
  static const ContextState& State(const Context& c) { return *c.s_; }
};

}  // namespace tarq::http::detail
