// The connection table: one lock over the slots, the two queues of connections that may be
// closed for room, and the count of connections each address holds.
#include "connection_table.h"

namespace tarq::http::detail {

ConnectionTable::ConnectionTable(std::size_t cap) : cap_(cap > 0 ? cap : 1) {}

ConnectionTable::Handle ConnectionTable::Add(std::weak_ptr<HeldConnection> connection,
                                             std::string client) {
  std::lock_guard<std::mutex> lock(m_);
  ++per_client_[client];
  slots_.emplace_front();
  Slot& s = slots_.front();
  s.connection = std::move(connection);
  s.client = std::move(client);
  s.self = slots_.begin();
  ++counted_;
  return s.self;
}

void ConnectionTable::Remove(Handle h) {
  std::function<void()> waiter;
  {
    std::lock_guard<std::mutex> lock(m_);
    Leave(*h);
    if (!h->closing) StopCounting(*h);
    slots_.erase(h);
    waiter = TakeWaiter();
  }
  if (waiter) waiter();
}

bool ConnectionTable::Enter(Handle h, Phase phase) {
  std::function<void()> waiter;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (h->closing) return false;
    Leave(*h);
    h->phase = phase;
    if (phase == Phase::kIdle) {
      idle_.push_back(*h);
    } else if (phase != Phase::kBusy) {
      waiting_.push_back(*h);
    }
    if (phase != Phase::kBusy) waiter = TakeWaiter();
  }
  if (waiter) waiter();
  return true;
}

bool ConnectionTable::MakeRoom(std::function<void()> when_room) {
  std::shared_ptr<HeldConnection> victim;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (counted_ < cap_) return true;
    const std::optional<Handle> chosen = ChooseVictim();
    if (!chosen) {
      waiter_ = std::move(when_room);
      return false;
    }
    Handle h = *chosen;
    Leave(*h);
    h->closing = true;
    StopCounting(*h);
    victim = h->connection.lock();  // empty when it is ending anyway
  }
  if (victim) victim->CloseForRoom();
  return true;
}

std::optional<ConnectionTable::Handle> ConnectionTable::ChooseVictim() const {
  if (!idle_.empty()) return idle_.front().self;
  std::optional<Handle> chosen;
  std::size_t most = 0;
  for (const Slot& s : waiting_) {  // the longest waiting first: a later one must hold more to win
    const std::size_t held = per_client_.at(s.client);
    if (held > most) {
      most = held;
      chosen = s.self;
    }
  }
  return chosen;
}

std::size_t ConnectionTable::Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return counted_;
}

void ConnectionTable::Leave(Slot& s) {
  if (s.phase == Phase::kIdle) idle_.erase(idle_.iterator_to(s));
  if (s.phase != Phase::kIdle && s.phase != Phase::kBusy) waiting_.erase(waiting_.iterator_to(s));
  s.phase = Phase::kBusy;
}

void ConnectionTable::StopCounting(Slot& s) {
  --counted_;
  auto it = per_client_.find(s.client);
  if (--it->second == 0) per_client_.erase(it);
}

std::function<void()> ConnectionTable::TakeWaiter() {
  std::function<void()> w = std::move(waiter_);
  waiter_ = nullptr;
  return w;
}

}  // namespace tarq::http::detail
