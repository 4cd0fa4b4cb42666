// The per-address budget: one lock over a map of what each address holds.
#include "client_budget.h"

namespace tarq::http::detail {

bool ClientBudget::Take(const std::string& client, std::size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard<std::mutex> lock(m_);
  auto it = held_.find(client);
  const std::size_t held = it == held_.end() ? 0 : it->second;
  if (bytes > budget_ - held) return false;  // held never passes the budget
  if (it == held_.end()) {
    held_.emplace(client, bytes);
  } else {
    it->second += bytes;
  }
  return true;
}

void ClientBudget::Give(const std::string& client, std::size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> lock(m_);
  auto it = held_.find(client);
  if (it == held_.end()) return;
  it->second -= bytes < it->second ? bytes : it->second;
  if (it->second == 0) held_.erase(it);
}

std::size_t ClientBudget::Held(const std::string& client) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = held_.find(client);
  return it == held_.end() ? 0 : it->second;
}

}  // namespace tarq::http::detail
