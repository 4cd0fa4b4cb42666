// The worker pools of a serving engine: the common pool, which runs every request unless its
// route belongs to a lane (RouterGroup::Lane), and one pool per lane, which runs only the
// requests of that lane's routes. A lane's requests beyond its limit wait in its own queue, in
// arrival order, holding no thread: however many arrive, the common workers stay free for the
// other routes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "request_handler.h"
#include "worker_pool.h"

namespace tarq::http::detail {

class WorkerLanes {
 public:
  // `handler` says where each request runs; `lane_limits` are its lanes' thread limits.
  WorkerLanes(const RequestHandler& handler, std::size_t common_threads,
              const std::vector<std::size_t>& lane_limits);
  WorkerLanes(const WorkerLanes&) = delete;
  WorkerLanes& operator=(const WorkerLanes&) = delete;

  // Runs `task`, which serves the request in `s` (method, path and body read), where the handler
  // says: on a lane's pool, on the common pool, or at once on the calling thread.
  void Post(Exchange& s, std::shared_ptr<PoolTask> task);

 private:
  const RequestHandler& handler_;
  WorkerPool common_;
  std::vector<std::unique_ptr<WorkerPool>> lanes_;
};

}  // namespace tarq::http::detail
