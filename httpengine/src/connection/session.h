// One client connection: reads its requests one after another (kept alive, pipelined or not),
// hands each to the worker pool to run through the engine, and writes the answers in order.
// Reading and writing run on the connection's I/O thread, and never block; an
// idle connection holds a few kilobytes and no thread.
//
// Time limits: a connection waits for its next request for the idle limit (then it is closed
// without a word); a request's header must be whole within the header limit from its first byte,
// and its body must not stop moving for the stall limit (else 408 and close); an answer that
// stops moving for the stall limit closes the connection. While the handlers run (a call to the
// ERP may take long) no limit applies.
//
// Memory: what a connection allocates for its requests (the read buffer, the header's fields,
// the body's string) is taken from its client address's budget before it is allocated, or just
// as the read buffer grows, and given back once freed. Memory that does not fit is refused: 503
// and close (what the connection held is freed at once), or 413 (a body) or 431 (a header) when
// the request alone would pass the budget. A declared body longer than what is left of the
// budget is answered 413 without being read.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_budget.h"
#include "connection_table.h"
#include "context_state.h"
#include "request_parser.h"
#include "server_limits.h"
#include "worker_lanes.h"

namespace tarq::http::detail {

struct EngineState;

class Session : public PoolTask,
                public HeldConnection,
                private MemoryAccount,
                public std::enable_shared_from_this<Session> {
 public:
  // `socket` runs on one I/O thread; `table`, `budget` and `limits` outlive the session.
  Session(boost::asio::ip::tcp::socket socket, std::shared_ptr<const EngineState> engine,
          WorkerLanes& pool, ConnectionTable& table, ClientBudget& budget,
          const ServerLimits& limits);
  ~Session() override;

  // Registers the connection in the table and starts reading the first request.
  void Start();

  // On a worker thread: runs the request through the engine, then the answer is written on the
  // connection's I/O thread.
  void RunTask() override;
  // The same on the connection's I/O thread, for a route that never blocks.
  void RunHere() override;

  void CloseForRoom() override;

 private:
  using error_code = boost::system::error_code;
  enum class Expiry { kClose, kRequestTimeout };
  enum class AfterSend { kNextPiece, kAnswerDone, kReadBody, kLingeringClose };

  void BeginRequest();
  void ReadSome();
  void OnRead(error_code ec, std::size_t n);
  void Parse();
  void OnHeader();
  void ReadBody();
  void OnBody();
  // Hands the request to the worker pool (the connection is busy meanwhile).
  void RunHandlers();
  // Runs the request through the engine; true on a fault outside the recovery middleware.
  bool Serve();
  void AfterTask(bool fault);
  void WriteAnswer();
  void WriteNextPiece();
  void OnAnswerWritten();
  // Writes `a` then `b`, then goes on with `next`. What the socket takes at once is written
  // there and then; the rest is sent as the client reads, under the stall limit, with the
  // connection waiting on its client meanwhile.
  void Send(boost::asio::const_buffer a, boost::asio::const_buffer b, AfterSend next);
  void SendSome();
  void OnSent(error_code ec, std::size_t n);
  // Takes `n` written bytes off what is left to send; true when nothing is left.
  bool Consume(std::size_t n);
  void AfterSent();
  // Answers a request that cannot be served (`answer` is the whole answer) and closes, lingering
  // (the client may still be sending).
  void Refuse(std::string answer);
  void Close();
  // Closes a connection whose request body was left unread: the write side first, then what the
  // client still sends is read and dropped for up to a second, so that it reads the answer
  // instead of meeting a reset.
  void LingeringClose();
  void DrainUntilClosed();
  // Sets the time limit in force: `what` happens `after` from now unless it is set again first.
  void Arm(std::chrono::milliseconds after, Expiry what);
  // No limit is in force.
  void Disarm();
  void Wait();
  void OnTimer(error_code ec);
  // Records the phase in the connection table; false (and closed) when it was closed for room.
  bool Enter(ConnectionTable::Phase phase);
  // The client's budget, as the parser and the reads ask for memory.
  bool Take(std::size_t bytes) override;
  void Give(std::size_t bytes) override;
  // Returns `bytes` of the spare budget to the client's budget.
  void GiveBack(std::size_t bytes);
  // Memory was refused: frees what the request holds and answers it (see the top of this file).
  void OverBudget();
  // Gives back what the connection took beyond its buffer and body string.
  void KeepOnlyHeld();

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<const EngineState> engine_;
  WorkerLanes& pool_;
  ConnectionTable& table_;
  ClientBudget& budget_;
  const ServerLimits& limits_;
  std::size_t held_ = 0;        // bytes taken from the client's budget
  std::size_t spare_ = 0;       // of those, bytes not in use (at most kSpareBudget kept)
  bool refused_alone_ = false;  // the last refusal: the request alone would pass the budget
  std::optional<ConnectionTable::Handle> slot_;
  std::string client_ip_;
  std::string remote_addr_;  // ip:port, for fault reports

  using Clock = boost::asio::steady_timer::clock_type;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_;  // of the limit in force
  Expiry expiry_ = Expiry::kClose;
  bool armed_ = false;    // a limit is in force
  bool waiting_ = false;  // a wait of the timer is under way
  bool closed_ = false;
  bool reading_ended_ = false;  // a read still under way is no longer wanted
  ConnectionTable::Phase phase_ = ConnectionTable::Phase::kBusy;

  // The request being served; the buffer, the state and the answer's head are reused.
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  ContextState state_;
  int version_ = 11;
  bool keep_alive_ = false;
  std::string head_;
  std::array<boost::asio::const_buffer, 2> out_;  // what is left to send
  AfterSend after_send_ = AfterSend::kLingeringClose;
  int direct_sends_ = 0;           // nested sends that went on at once (bounded: see Send)
  bool head_pending_ = false;      // the head waits to go out with the first piece
  std::size_t next_piece_ = 0;     // of a file answer's pieces
  std::int64_t piece_offset_ = 0;  // how much of that piece is written
  std::vector<char> file_chunk_;   // while a file is sent
};

}  // namespace tarq::http::detail
