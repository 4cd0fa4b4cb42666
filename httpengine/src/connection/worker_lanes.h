// The worker pools of a serving engine: the common pool, which runs every request unless its
// route belongs to a lane (RouterGroup::Lane), and one pool per lane, which runs only the
// requests of that lane's routes. A lane's requests beyond its limit wait in its own queue, in
// arrival order, holding no thread: however many arrive, the common workers stay free for the
// other routes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/error.h"
#include "worker_pool.h"

namespace tarq::http::detail {

struct ContextState;
struct EngineState;

// Reads a number of threads from 1 to 4096 from the text of the setting (or lane) `name`.
Expected<std::size_t> ThreadCount(std::string_view name, const std::string& text);

class WorkerLanes {
 public:
  // The thread limit of each of the engine's lanes, in their order; fails on the first limit
  // that is not a number of threads.
  static Expected<std::vector<std::size_t>> LaneLimits(const EngineState& engine);

  WorkerLanes(const EngineState& engine, std::size_t common_threads,
              const std::vector<std::size_t>& lane_limits);
  WorkerLanes(const WorkerLanes&) = delete;
  WorkerLanes& operator=(const WorkerLanes&) = delete;

  // Runs `task`, which serves the request in `s` (method, path and body read), on the pool of
  // its route's lane; a request of no lane's route (none matched, a redirect, a body too large)
  // on the common pool; one of a route that never blocks at once, on the calling thread.
  void Post(ContextState& s, std::shared_ptr<PoolTask> task);

 private:
  const EngineState& engine_;
  WorkerPool common_;
  std::vector<std::unique_ptr<WorkerPool>> lanes_;
};

}  // namespace tarq::http::detail
