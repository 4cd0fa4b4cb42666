// Where a request runs: the lane of its route, found on the connection's I/O thread when the
// request has been read, or the common workers; and the lanes' thread limits.
#include <charconv>
#include <string>
#include <string_view>

#include "context_state.h"
#include "engine_state.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kMaxThreads = 4096;

// Reads a number of threads from 1 to 4096 from the text of the lane `name`'s limit.
Expected<std::size_t> ThreadCount(std::string_view name, const std::string& text) {
  std::size_t n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size() || n == 0 || n > kMaxThreads) {
    return Error(std::string(name) + ": \"" + text + "\" is not a number of threads from 1 to " +
                 std::to_string(kMaxThreads));
  }
  return n;
}

}  // namespace

Expected<std::vector<std::size_t>> EngineState::LaneLimits() const {
  std::vector<std::size_t> limits;
  for (const LaneSpec& lane : lanes) {
    auto n = ThreadCount(lane.name, lane.max_running);
    if (!n) return n.error();
    limits.push_back(*n);
  }
  return limits;
}

// The route found, and its parameters, are kept in `s` for the dispatch.
int EngineState::LaneOf(Exchange& exchange) const {
  ContextState& s = StateOf(exchange);
  if (s.body_too_large) return kCommonWorkers;
  auto tree = trees.find(s.method);
  if (tree == trees.end()) return kCommonWorkers;
  s.route = tree->second.Find(s.path, &s.params);
  return s.route < 0 ? kCommonWorkers : routes[static_cast<std::size_t>(s.route)].lane;
}

}  // namespace tarq::http::detail
