// The worker pool: a queue under one lock, threads started on demand.
#include "worker_pool.h"

#include <cstdio>
#include <system_error>

#include "error_output.h"
#include "tarq/throw_stacks.h"

namespace tarq::http::detail {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads > 0 ? max_threads : 1) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Post(std::shared_ptr<PoolTask> task) {
  std::unique_lock<std::mutex> lock(m_);
  queue_.push_back(std::move(task));
  // A worker that was woken but has not yet taken its task still counts as idle: each idle
  // worker takes one queued task, so a new thread is needed once the tasks outnumber them.
  if (queue_.size() <= idle_) {
    lock.unlock();
    cv_.notify_one();
    return;
  }
  if (threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      // No thread could be made: the task waits for a running worker.
      std::lock_guard<std::mutex> err_lock(ErrorMutex());
      std::fprintf(stderr, "http: cannot start a worker thread (%zu running): %s\n",
                   threads_.size(), e.what());
    }
  }
}

std::size_t WorkerPool::ThreadCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return threads_.size();
}

std::size_t WorkerPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return idle_;
}

void WorkerPool::Work() {
  EnableThrowStacks();
  std::unique_lock<std::mutex> lock(m_);
  while (true) {
    if (queue_.empty()) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
    }
    if (stopping_) return;
    std::shared_ptr<PoolTask> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task->RunTask();
    task.reset();
    lock.lock();
  }
}

}  // namespace tarq::http::detail
