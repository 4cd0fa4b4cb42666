// The worker pool: no task waits for a worker while the pool may still start threads. A woken
// worker that has not yet taken its task is held inside a signal handler, so the case where two
// tasks arrive before it runs is made on purpose, not left to the scheduler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "worker_pool.h"

namespace {

using tarq::http::detail::PoolTask;
using tarq::http::detail::WorkerPool;

// A task that runs a function.
class FnTask : public PoolTask {
 public:
  explicit FnTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void RunTask() override { fn_(); }

 private:
  std::function<void()> fn_;
};

// A latch the test and the tasks wait on.
struct Flag {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
  void Set() {
    {
      std::lock_guard<std::mutex> lock(m);
      set = true;
    }
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return set; });
  }
};

// The held worker sits in this handler until a byte comes through the pipe.
int g_hold[2];
int g_held[2];
void HoldHere(int) {
  char c = 1;
  (void)!::write(g_held[1], &c, 1);
  (void)!::read(g_hold[0], &c, 1);
}

TEST(WorkerPool, NoTaskWaitsWhileThreadsMayStart) {
  ASSERT_EQ(::pipe(g_hold), 0);
  ASSERT_EQ(::pipe(g_held), 0);
  struct sigaction sa = {};
  sa.sa_handler = HoldHere;
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, nullptr), 0);

  WorkerPool pool(3);
  Flag a_started, release;
  pool.Post(std::make_shared<FnTask>([&] {
    a_started.Set();
    release.Wait();
  }));
  a_started.Wait();

  // A second worker runs a short task and goes idle; it is then held where it waits.
  Flag x_done;
  pthread_t idle_worker{};
  pool.Post(std::make_shared<FnTask>([&] {
    idle_worker = ::pthread_self();
    x_done.Set();
  }));
  x_done.Wait();
  while (pool.IdleCount() != 1) std::this_thread::yield();
  ASSERT_EQ(pool.ThreadCount(), 2u);
  ASSERT_EQ(::pthread_kill(idle_worker, SIGUSR1), 0);
  char c;
  ASSERT_EQ(::read(g_held[0], &c, 1), 1);

  // Two tasks arrive while the idle worker cannot run: the second must get a thread of its own.
  Flag b_started, c_started;
  pool.Post(std::make_shared<FnTask>([&] {
    b_started.Set();
    release.Wait();
  }));
  pool.Post(std::make_shared<FnTask>([&] {
    c_started.Set();
    release.Wait();
  }));
  EXPECT_EQ(pool.ThreadCount(), 3u);
  if (::testing::Test::HasFailure()) release.Set();  // otherwise the third task never runs

  ASSERT_EQ(::write(g_hold[1], &c, 1), 1);  // let the held worker go
  b_started.Wait();
  c_started.Wait();  // both run at once, beside the first
  release.Set();
}

}  // namespace
