// The per-address limit of wrong enrollment secrets.
#include "utils/attempt_limit.h"

namespace tarq::utils {

AttemptLimit::AttemptLimit(int failures_per_window, Clock::duration window,
                           std::size_t max_addresses)
    : limit_(failures_per_window), window_(window), max_addresses_(max_addresses) {}

AttemptLimit::Verdict AttemptLimit::Check(const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    // A table full of addresses that failed within the last minute is a flood of tries: nobody
    // new tries until it thins out.
    if (entries_.size() >= max_addresses_) ForgetOld(now);
    return entries_.size() >= max_addresses_ ? Verdict::kRefused : Verdict::kTry;
  }
  if (now - it->second.start >= window_) {
    entries_.erase(it);
    return Verdict::kTry;
  }
  if (it->second.failures < limit_) return Verdict::kTry;
  if (it->second.told) return Verdict::kRefused;
  it->second.told = true;
  return Verdict::kRefusedFirst;
}

void AttemptLimit::Failed(const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it != entries_.end() && now - it->second.start >= window_) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    if (entries_.size() >= max_addresses_) ForgetOld(now);
    if (entries_.size() >= max_addresses_) return;  // Check refuses it while the table is full
    it = entries_.emplace(address, Entry{now}).first;
  }
  ++it->second.failures;
}

void AttemptLimit::ForgetOld(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.start >= window_; });
}

AttemptLimit& EnrollmentAttempts() {
  static AttemptLimit limit(5, std::chrono::minutes(1), 4096);
  return limit;
}

}  // namespace tarq::utils
