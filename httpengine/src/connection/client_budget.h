// The request bytes each client address holds across all its connections, kept within one
// budget per address: a connection takes bytes from its address's share as it reads them and
// gives them back when its request is answered or it ends. One client thus cannot make the
// server hold more than the budget of its requests, however many connections it opens; other
// addresses are not touched.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarq::http::detail {

class ClientBudget {
 public:
  explicit ClientBudget(std::size_t budget) : budget_(budget) {}
  ClientBudget(const ClientBudget&) = delete;
  ClientBudget& operator=(const ClientBudget&) = delete;

  std::size_t budget() const { return budget_; }

  // Adds `bytes` to what `client` holds; false, and nothing added, when that would pass the
  // budget.
  bool Take(const std::string& client, std::size_t bytes);
  // Gives back `bytes` that `client` took.
  void Give(const std::string& client, std::size_t bytes);
  // What `client` holds now.
  std::size_t Held(const std::string& client) const;

 private:
  const std::size_t budget_;
  mutable std::mutex m_;
  std::unordered_map<std::string, std::size_t> held_;  // only addresses holding something
};

}  // namespace tarq::http::detail
