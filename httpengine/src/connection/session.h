// One client connection, from accept to close: it reads its requests one after another (kept
// alive, pipelined or not), has each run through the engine on a worker (or at once, for a route
// that never blocks), and writes the answers in order. Reading and writing run on the
// connection's I/O thread and never block; an idle connection holds a few kilobytes and no
// thread.
//
//   Start ──> BeginRequest ──> ReadSome ⇄ OnRead ──> Parse ──> OnHeader ──> ReadBody ──> OnBody
//                ▲                                     │                                   │
//                │                   malformed, too    │                                   ▼
//                │                   big, too slow ──> Refuse ──> LingeringClose      RunHandlers
//                │                                                                         │
//                │                                            RunTask (a worker) or RunHere
//                │                                                                         │
//                └── Written(kAnswerDone) <── AnswerWriter::WriteAnswer <── AfterTask <────┘
//
// Close ends it from any phase: the client left or failed, a time limit passed, the connection
// was closed for room, or its answer ends it ("Connection: close", HTTP/1.0).
//
// Its parts: the time limit in force (Deadline), its share of its client's memory budget
// (ConnectionBudget) and the writing of its answers (AnswerWriter); its phase is recorded in the
// connection table, which may close it for room while it waits.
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
#include <boost/beast/core/flat_buffer.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer_writer.h"
#include "client_budget.h"
#include "connection_budget.h"
#include "connection_table.h"
#include "deadline.h"
#include "exchange.h"
#include "request_handler.h"
#include "request_parser.h"
#include "server_limits.h"
#include "worker_lanes.h"

namespace tarq::http::detail {

class Session final : public PoolTask,
                      public HeldConnection,
                      private Deadline::Owner,
                      private AnswerWriter::Owner,
                      public std::enable_shared_from_this<Session> {
 public:
  // `socket` runs on one I/O thread; `handler`, `pool`, `table`, `budget` and `limits` outlive
  // the session.
  Session(boost::asio::ip::tcp::socket socket, const RequestHandler& handler, WorkerLanes& pool,
          ConnectionTable& table, ClientBudget& budget, const ServerLimits& limits);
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

  // Reading a request.
  void BeginRequest();
  void ReadSome();
  void OnRead(error_code ec, std::size_t n);
  void Parse();
  void OnHeader();
  void ReadBody();
  void OnBody();
  // Memory was refused: frees what the request holds and answers it (see the top of this file).
  void OverBudget();

  // Running it: hands the request to the worker pool (the connection is busy meanwhile).
  void RunHandlers();
  // Runs the request through the engine; true on a fault outside the recovery middleware.
  bool Serve();
  void AfterTask(bool fault);

  // Writing its answer (AnswerWriter::Owner) and going on.
  bool WaitOnClient() override;
  void WaitOver() override;
  void Written(AnswerWriter::Then then) override;
  void OnAnswerWritten();

  // Ending.
  // Answers a request that cannot be served (`answer` is the whole answer) and closes, lingering
  // (the client may still be sending).
  void Refuse(std::string answer);
  void Close() override;
  bool IsClosed() const override { return closed_; }
  // Closes a connection whose request body was left unread: the write side first, then what the
  // client still sends is read and dropped for up to a second, so that it reads the answer
  // instead of meeting a reset.
  void LingeringClose();
  void DrainUntilClosed();

  // The time limit (Deadline::Owner).
  void Expired(Deadline::Expiry what) override;
  std::shared_ptr<void> Hold() override { return shared_from_this(); }
  // Records the phase in the connection table; false (and closed) when it was closed for room.
  bool Enter(ConnectionTable::Phase phase);

  // The client's address as the request log and the budget name it, and as fault reports do.
  struct Peer {
    std::string ip;
    std::string ip_port;
  };
  static Peer PeerOf(const boost::asio::ip::tcp::socket& socket);

  boost::asio::ip::tcp::socket socket_;
  const Peer peer_;
  const RequestHandler& handler_;
  WorkerLanes& pool_;
  ConnectionTable& table_;
  const ServerLimits& limits_;
  ConnectionTable::Handle slot_;  // in the table once started
  ConnectionBudget budget_;
  Deadline deadline_;
  AnswerWriter writer_;

  // The request being served; the buffer and the exchange are reused.
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::unique_ptr<Exchange> exchange_;  // made by the handler
  std::unique_ptr<char[]> drain_;       // what a closing connection reads and drops

  // Kept together: an idle connection's size counts.
  ConnectionTable::Phase phase_ = ConnectionTable::Phase::kBusy;
  int version_ = 11;  // of the request being served
  bool started_ = false;
  bool keep_alive_ = false;
  bool closed_ = false;
  bool reading_ended_ = false;  // a read still under way is no longer wanted
};

}  // namespace tarq::http::detail
