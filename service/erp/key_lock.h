// One holder per key at a time: work on one thing (a note being invoiced) waits for the work
// already under way on the same thing, while work on other things goes on beside it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace tarq::utils {

class KeyLock {
 public:
  // Holds a key until it goes.
  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class KeyLock;
    Hold(KeyLock* owner, std::string key);
    KeyLock* owner_;
    std::string key_;
  };

  // Waits until no one holds `key`, then holds it. `on_wait` runs once, before waiting, when the
  // key is held elsewhere.
  Hold Acquire(const std::string& key, const std::function<void()>& on_wait = {});

 private:
  void Release(const std::string& key);

  std::mutex m_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace tarq::utils
