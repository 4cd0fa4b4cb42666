// Keys held under one lock; a release wakes the waiters, and the one that finds its key free
// takes it.
#include "erp/key_lock.h"

#include <utility>

namespace tarq::utils {

KeyLock::Hold::Hold(KeyLock* owner, std::string key) : owner_(owner), key_(std::move(key)) {}

KeyLock::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

KeyLock::Hold::~Hold() {
  if (owner_ != nullptr) owner_->Release(key_);
}

KeyLock::Hold KeyLock::Acquire(const std::string& key, const std::function<void()>& on_wait) {
  std::unique_lock<std::mutex> lock(m_);
  if (held_.count(key) != 0) {
    if (on_wait) on_wait();
    released_.wait(lock, [&] { return held_.count(key) == 0; });
  }
  held_.insert(key);
  return Hold(this, key);
}

void KeyLock::Release(const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(m_);
    held_.erase(key);
  }
  released_.notify_all();
}

}  // namespace tarq::utils
