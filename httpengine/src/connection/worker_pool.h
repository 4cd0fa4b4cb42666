// The worker threads that run the requests' handler chains. Handlers block (database, the ERP's
// automation server, mail), so they never run on the threads that read and write connections.
// Threads are started as work arrives, up to a fixed maximum; a task waits (in order) only when
// every one of them is busy.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarq::http::detail {

// Work for the pool: one request of one connection.
class PoolTask {
 public:
  virtual ~PoolTask() = default;
  // On a worker.
  virtual void RunTask() = 0;
  // On the thread that hands the task over, at once.
  virtual void RunHere() { RunTask(); }
};

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads);
  // Waits for the running tasks to end; queued ones are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker thread as soon as one is free.
  void Post(std::shared_ptr<PoolTask> task);

  std::size_t ThreadCount() const;
  // Workers waiting for a task (a woken worker counts until it has taken its task).
  std::size_t IdleCount() const;

 private:
  void Work();

  const std::size_t max_threads_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<PoolTask>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tarq::http::detail
