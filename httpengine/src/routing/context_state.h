// The state behind a Context: the request, the chain and the answer being built.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "content.h"
#include "route_tree.h"
#include "tarq/http/context.h"

namespace tarq::http::detail {

struct EngineState;

constexpr int kRouteNotSought = -2;
constexpr std::size_t kAbortIndex = std::numeric_limits<std::size_t>::max() / 2;

struct ContextState {
  const EngineState* engine = nullptr;

  // The request.
  std::string method;
  std::string path;
  std::string raw_query;
  std::string body;
  std::string client_ip;
  std::string remote_addr;  // ip:port
  std::string full_path;
  std::string request_line;  // "GET /x?y HTTP/1.1", for fault reports
  const boost::beast::http::fields* request_headers = nullptr;
  Params params;
  bool body_too_large = false;  // the body was not read: answer 413
  bool broken = false;          // the connection is broken: write nothing, close
  int route = kRouteNotSought;  // the matching route once sought, or -1 for none

  // The chain.
  std::vector<const HandlerFunc*> chain;
  std::size_t index = static_cast<std::size_t>(-1);

  // The answer.
  Answer answer;
  std::vector<std::string> errors;

  // Makes the state that of a new request, keeping the memory of the body buffers, of short
  // texts and of the lists.
  void Reset();

  // Field by field; lists and texts by their contents, not their memory.
  bool operator==(const ContextState&) const = default;
};

// Gives the engine's own code access to what Context hides.
class ContextAccess {
 public:
  static Context Make(ContextState* s) { return Context(s); }
  static ContextState& State(Context& c) { return *c.s_; }
  static const ContextState& State(const Context& c) { return *c.s_; }
};

}  // namespace tarq::http::detail
