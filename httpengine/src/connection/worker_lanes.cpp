// Which pool runs a request: its route's lane, found on the connection's I/O thread before the
// request is handed over, or the common pool.
#include "worker_lanes.h"

#include <charconv>

#include "context_state.h"
#include "engine_state.h"

namespace tarq::http::detail {
namespace {

constexpr std::size_t kMaxThreads = 4096;

// The lane of the route that the request in `s` runs, -1 for the common pool, or kIoThreadLane.
// The route found, and its parameters, are kept in `s` for the dispatch.
int LaneOf(const EngineState& engine, ContextState& s) {
  if (s.body_too_large) return -1;
  auto tree = engine.trees.find(s.method);
  if (tree == engine.trees.end()) return -1;
  s.route = tree->second.Find(s.path, &s.params);
  return s.route < 0 ? -1 : engine.routes[static_cast<std::size_t>(s.route)].lane;
}

}  // namespace

Expected<std::size_t> ThreadCount(std::string_view name, const std::string& text) {
  std::size_t n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size() || n == 0 || n > kMaxThreads) {
    return Error(std::string(name) + ": \"" + text + "\" is not a number of threads from 1 to " +
                 std::to_string(kMaxThreads));
  }
  return n;
}

Expected<std::vector<std::size_t>> WorkerLanes::LaneLimits(const EngineState& engine) {
  std::vector<std::size_t> limits;
  for (const LaneSpec& lane : engine.lanes) {
    auto n = ThreadCount(lane.name, lane.max_running);
    if (!n) return n.error();
    limits.push_back(*n);
  }
  return limits;
}

WorkerLanes::WorkerLanes(const EngineState& engine, std::size_t common_threads,
                         const std::vector<std::size_t>& lane_limits)
    : engine_(engine), common_(common_threads) {
  for (std::size_t limit : lane_limits) lanes_.push_back(std::make_unique<WorkerPool>(limit));
}

void WorkerLanes::Post(ContextState& s, std::shared_ptr<PoolTask> task) {
  const int lane = LaneOf(engine_, s);
  if (lane == kIoThreadLane) {
    task->RunHere();
  } else if (lane >= 0 && static_cast<std::size_t>(lane) < lanes_.size()) {
    lanes_[static_cast<std::size_t>(lane)]->Post(std::move(task));
  } else {
    common_.Post(std::move(task));
  }
}

}  // namespace tarq::http::detail
