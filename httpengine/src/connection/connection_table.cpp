// The connection table: one lock over the slots and the two queues of connections that may be
// closed for room.
#include "connection_table.h"

namespace tarq::http::detail {

ConnectionTable::ConnectionTable(std::size_t cap) : cap_(cap > 0 ? cap : 1) {}

ConnectionTable::Handle ConnectionTable::Add(std::weak_ptr<HeldConnection> connection) {
  std::lock_guard<std::mutex> lock(m_);
  slots_.push_front(Slot{std::move(connection)});
  ++counted_;
  return slots_.begin();
}

void ConnectionTable::Remove(Handle h) {
  std::function<void()> waiter;
  {
    std::lock_guard<std::mutex> lock(m_);
    Leave(*h);
    if (!h->closing) --counted_;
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
    if (phase == Phase::kIdle) h->at = idle_.insert(idle_.end(), h);
    if (phase == Phase::kHeader) h->at = header_.insert(header_.end(), h);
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
    std::list<Handle>* queue = !idle_.empty() ? &idle_ : !header_.empty() ? &header_ : nullptr;
    if (queue == nullptr) {
      waiter_ = std::move(when_room);
      return false;
    }
    Handle h = queue->front();
    Leave(*h);
    h->phase = Phase::kBusy;
    h->closing = true;
    --counted_;
    victim = h->connection.lock();  // empty when it is ending anyway
  }
  if (victim) victim->CloseForRoom();
  return true;
}

std::size_t ConnectionTable::Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return counted_;
}

void ConnectionTable::Leave(Slot& s) {
  if (s.phase == Phase::kIdle) idle_.erase(s.at);
  if (s.phase == Phase::kHeader) header_.erase(s.at);
  s.phase = Phase::kBusy;
}

std::function<void()> ConnectionTable::TakeWaiter() {
  std::function<void()> w = std::move(waiter_);
  waiter_ = nullptr;
  return w;
}

}  // namespace tarq::http::detail
