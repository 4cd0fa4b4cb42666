// A connection's share of its client's budget: the arithmetic of held, spare and in use.
#include "connection_budget.h"

#include <algorithm>

namespace tarq::http::detail {

ConnectionBudget::ConnectionBudget(ClientBudget& budget, const std::string& client)
    : budget_(budget), client_(client) {}

ConnectionBudget::~ConnectionBudget() { budget_.Give(client_, held_); }

bool ConnectionBudget::Take(std::size_t bytes) {
  if (bytes <= spare_) {
    spare_ -= bytes;
    return true;
  }
  if (budget_.Take(client_, bytes - spare_)) {
    held_ += bytes - spare_;
    spare_ = 0;
    return true;
  }
  refused_alone_ = held_ - spare_ + bytes > budget_.budget();
  return false;
}

void ConnectionBudget::Give(std::size_t bytes) {
  spare_ = std::min(held_, spare_ + bytes);
  if (spare_ > kKeptSpare) GiveBack(spare_ - kKeptSpare);
}

void ConnectionBudget::KeepInUse(std::size_t kept) {
  if (in_use() > kept) Give(in_use() - kept);
}

void ConnectionBudget::GiveAll() {
  Give(held_);
  GiveBack(spare_);
}

std::size_t ConnectionBudget::Room() const {
  return budget_.budget() - std::min(budget_.budget(), in_use());
}

void ConnectionBudget::GiveBack(std::size_t bytes) {
  budget_.Give(client_, bytes);
  held_ -= bytes;
  spare_ -= bytes;
}

}  // namespace tarq::http::detail
