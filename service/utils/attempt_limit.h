// How many wrong enrollment secrets each client address may present: a few in a minute, then
// every try of that address is refused until the minute that began with its first failure
// is over. Held in memory for a bounded number of addresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarq::utils {

class AttemptLimit {
 public:
  using Clock = std::chrono::steady_clock;

  AttemptLimit(int failures_per_window, Clock::duration window, std::size_t max_addresses);

  enum class Verdict {
    kTry,           // the address may try
    kRefusedFirst,  // refused; the first refusal of this window (worth a line in the log)
    kRefused,       // refused again within the same window
  };
  Verdict Check(const std::string& address, Clock::time_point now = Clock::now());
  void Failed(const std::string& address, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    Clock::time_point start;
    int failures = 0;
    bool told = false;
  };
  void ForgetOld(Clock::time_point now);  // under mutex_

  const int limit_;
  const Clock::duration window_;
  const std::size_t max_addresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The enrollment route's limit: 5 wrong secrets a minute per address.
AttemptLimit& EnrollmentAttempts();

}  // namespace tarq::utils
