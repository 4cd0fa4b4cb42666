// What one connection holds of its client address's budget (ClientBudget), asked for as the
// request parser and the reads need memory and given back as it is freed.
//
// Invariants, true between any two calls:
//   spare <= held                 held: bytes this connection has taken from the client's budget
//   in use = held - spare         in use: bytes its buffers hold by their account (Take - Give)
//   spare <= kKeptSpare after Give and KeepInUse (a Take only lowers it)
// Once the connection ends, everything held goes back to the client's budget.
//
// A connection keeps up to kKeptSpare bytes taken but unused after a request, so that the next
// small request takes its header's memory without asking the client's budget (a lock).
#pragma once

#include <cstddef>
#include <string>

#include "client_budget.h"
#include "request_parser.h"

namespace tarq::http::detail {

class ConnectionBudget final : public MemoryAccount {
 public:
  static constexpr std::size_t kKeptSpare = 2 * 1024;

  // `budget` and `client`, the address whose budget is drawn from, outlive the connection.
  ConnectionBudget(ClientBudget& budget, const std::string& client);
  ~ConnectionBudget();
  ConnectionBudget(const ConnectionBudget&) = delete;
  ConnectionBudget& operator=(const ConnectionBudget&) = delete;

  // Takes `bytes` into use, from the spare first; false, and nothing taken, when the client's
  // budget cannot give the rest.
  bool Take(std::size_t bytes) override;
  // Puts `bytes` out of use: they become spare, and what passes the kept spare goes back.
  void Give(std::size_t bytes) override;
  // Puts out of use what is in use beyond `kept` (what the connection's buffers still hold).
  void KeepInUse(std::size_t kept);
  // Gives everything back to the client's budget, the spare too.
  void GiveAll();

  // Whether the last refused Take asked for more than the client's whole budget, with what the
  // connection had in use: the request alone could never be held.
  bool refused_alone() const { return refused_alone_; }
  std::size_t in_use() const { return held_ - spare_; }
  std::size_t held() const { return held_; }
  // What the client's whole budget leaves beside what this connection has in use.
  std::size_t Room() const;

 private:
  // Returns `bytes` of the spare to the client's budget.
  void GiveBack(std::size_t bytes);

  ClientBudget& budget_;
  const std::string& client_;
  std::size_t held_ = 0;
  std::size_t spare_ = 0;
  bool refused_alone_ = false;
};

}  // namespace tarq::http::detail
