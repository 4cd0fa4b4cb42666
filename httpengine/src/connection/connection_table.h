// The connections the server holds, kept within a cap. Each connection tells the table when it
// waits for its next request (idle), when it waits on its client (reading a request's header or
// body, writing an answer), and when it is busy (its handlers run). At the cap, room for a new
// client is made by closing the connection idle the longest; else, of the connections waiting on
// their clients, the oldest of the address that holds the most connections, so that one client
// that opens many connections and keeps them slow gives way to the others. A busy connection is
// never closed for room.
#pragma once

#include <boost/intrusive/list.hpp>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarq::http::detail {

// A connection as the table sees it.
class HeldConnection {
 public:
  virtual ~HeldConnection() = default;
  // Closes the connection to make room; called on any thread, without the table's lock.
  virtual void CloseForRoom() = 0;
};

class ConnectionTable {
 public:
  enum class Phase { kBusy, kIdle, kHeader, kBody, kAnswer };

 private:
  struct Slot;
  using Slots = std::list<Slot>;

 public:
  using Handle = Slots::iterator;

  explicit ConnectionTable(std::size_t cap);
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Registers a new connection from the address `client`, busy.
  Handle Add(std::weak_ptr<HeldConnection> connection, std::string client);
  // Unregisters a connection whose socket is closed (from its destructor).
  void Remove(Handle h);
  // Records the connection's phase. False when it was chosen to be closed for room meanwhile.
  bool Enter(Handle h, Phase phase);

  // True when a new connection may be taken now: the table is below its cap, or a held one has
  // been chosen and is being closed. Otherwise `when_room` is kept and called once (without the
  // lock) as soon as a connection ends or may be closed for room.
  bool MakeRoom(std::function<void()> when_room);

  std::size_t Count() const;

 private:
  struct Slot {
    std::weak_ptr<HeldConnection> connection;
    std::string client;
    Phase phase = Phase::kBusy;
    bool closing = false;  // chosen to be closed for room: no longer counted
    Handle self;
    boost::intrusive::list_member_hook<> queued;  // its place in idle_ or waiting_
  };
  // A queue of slots linked through the slots themselves: moving between phases allocates
  // nothing.
  using Queue = boost::intrusive::list<
      Slot,
      boost::intrusive::member_hook<Slot, boost::intrusive::list_member_hook<>, &Slot::queued>,
      boost::intrusive::constant_time_size<false>>;

  void Leave(Slot& s);  // out of idle_ or waiting_
  void StopCounting(Slot& s);
  // The connection to close for room, or none: see the top of this file.
  std::optional<Handle> ChooseVictim() const;
  std::function<void()> TakeWaiter();

  const std::size_t cap_;
  mutable std::mutex m_;
  Slots slots_;
  Queue idle_;     // the longest idle first
  Queue waiting_;  // waiting on their clients, the longest first
  std::unordered_map<std::string, std::size_t> per_client_;  // slots not closing, by address
  std::size_t counted_ = 0;                                  // slots not closing
  std::function<void()> waiter_;
};

}  // namespace tarq::http::detail
