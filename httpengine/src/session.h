// One client connection: reads its requests one after another (kept alive, pipelined or not, no
// time-outs), hands each to the worker pool to run through the engine, and writes the answers in
// order. Reading and writing run on the I/O threads and never block; an idle connection holds a
// few kilobytes and no thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context_state.h"
#include "request_parser.h"
#include "worker_lanes.h"

namespace tarq::http::detail {

struct EngineState;

class Session : public PoolTask, public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, std::shared_ptr<const EngineState> engine,
          WorkerLanes& pool);

  // Starts reading the first request.
  void Start();

  // On a worker thread: runs the request through the engine and starts writing its answer.
  void RunTask() override;

 private:
  using error_code = boost::system::error_code;

  void ReadHeader();
  void OnHeader(error_code ec);
  void ReadBody();
  void OnBody(error_code ec);
  void WriteAnswer();
  void WriteNextPiece();
  void OnAnswerWritten();
  // Answers a request that cannot be served (`text` is the whole answer) and closes.
  void Refuse(std::string answer);
  void Close();
  // Closes a connection whose request body was left unread: the write side first, then what the
  // client still sends is read and dropped for up to a second, so that it reads the answer
  // instead of meeting a reset.
  void LingeringClose();
  void DrainUntilClosed();

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<const EngineState> engine_;
  WorkerLanes& pool_;
  std::string client_ip_;
  std::string remote_addr_;  // ip:port, for fault reports

  // The request being served; the buffer, the state and the answer's head are reused.
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  ContextState state_;
  int version_ = 11;
  bool keep_alive_ = false;
  std::string head_;
  bool head_pending_ = false;      // the head waits to go out with the first piece
  std::size_t next_piece_ = 0;     // of a file answer's pieces
  std::int64_t piece_offset_ = 0;  // how much of that piece is written
  std::vector<char> file_chunk_;   // while a file is sent
  std::optional<boost::asio::strand<boost::asio::any_io_executor>> linger_strand_;
  std::optional<boost::asio::steady_timer> linger_timer_;
};

}  // namespace tarq::http::detail
