// Which pool runs a request: the one the handler names for it, found on the connection's I/O
// thread before the request is handed over.
#include "worker_lanes.h"

namespace tarq::http::detail {

WorkerLanes::WorkerLanes(const RequestHandler& handler, std::size_t common_threads,
                         const std::vector<std::size_t>& lane_limits)
    : handler_(handler), common_(common_threads) {
  for (std::size_t limit : lane_limits) lanes_.push_back(std::make_unique<WorkerPool>(limit));
}

void WorkerLanes::Post(Exchange& s, std::shared_ptr<PoolTask> task) {
  const int lane = handler_.LaneOf(s);
  if (lane == RequestHandler::kIoThread) {
    task->RunHere();
  } else if (lane >= 0 && static_cast<std::size_t>(lane) < lanes_.size()) {
    lanes_[static_cast<std::size_t>(lane)]->Post(std::move(task));
  } else {
    common_.Post(std::move(task));
  }
}

}  // namespace tarq::http::detail
