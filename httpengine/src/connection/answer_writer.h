// Writes a connection's answers: an answer's head and body in memory in one write, a file
// answer's head with its first piece and then the rest piece by piece, and the texts written
// outside the handler chain ("100 Continue", a refusal).
//
// The path of a write (Send):
//
//   Send(a, b) ──> write_some on the non-blocking socket
//     ├─ taken whole ──> what follows runs at once, inside this call: the next file piece, or
//     │                  Owner::Written, which may read the next request the client sent along,
//     │                  run it on the I/O thread and Send its answer, nested in this one.
//     │                  Only kMaxDirectWrites sends nest that way; the next takes the path below,
//     │                  so the stack unwinds through the I/O loop.
//     └─ taken in part, or not at all (or nested too deep)
//          ──> Owner::WaitOnClient (the connection now waits on its client, under the stall
//              limit: it may be closed for room, and then nothing more is written)
//          ──> async_write_some of what is left, again (and WaitOnClient again) until all is
//              out, then Owner::WaitOver
//          ──> what follows, from the I/O loop
//
// A failed write, or a file that shrank below the length its answer promised, closes the
// connection.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"

namespace tarq::http::detail {

class AnswerWriter {
 public:
  // What the connection does once the bytes are out.
  enum class Then : std::uint8_t { kAnswerDone, kReadBody, kLingeringClose };

  // The connection the writer writes to.
  class Owner {
   public:
    // Keeps the connection alive while a write is under way.
    virtual std::shared_ptr<void> Hold() = 0;
    // Before each write that waits for the client to read: the connection waits on its client,
    // under the stall limit. False when it has been closed meanwhile.
    virtual bool WaitOnClient() = 0;
    // The client took all that waited: no time limit runs for it any more.
    virtual void WaitOver() = 0;
    // All that was asked is written; `then` is what follows.
    virtual void Written(Then then) = 0;
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;

   protected:
    ~Owner() = default;
  };

  // `socket` is non-blocking.
  AnswerWriter(boost::asio::ip::tcp::socket& socket, Owner& owner);

  // Writes the answer to the request in `s` (kept unchanged until Written(kAnswerDone)).
  // `keep_alive`: the connection stays open; `version`: the request's (11 for HTTP/1.1).
  void WriteAnswer(const Exchange& s, bool keep_alive, int version);
  // Writes `text`, whole, then `then`.
  void WriteText(std::string text, Then then);

 private:
  void WriteNextPiece();
  // Writes `a` then `b`; then the next piece of the answer, or Written(then_).
  void Send(boost::asio::const_buffer a, boost::asio::const_buffer b, bool next_piece);
  void SendSome();
  void OnSent(boost::system::error_code ec, std::size_t n);
  // Takes `n` written bytes off what is left to send; true when nothing is left.
  bool Consume(std::size_t n);
  void AfterSent();
  // Everything is written: the file's piece buffer is freed, and the owner goes on with then_.
  void Finish();

  boost::asio::ip::tcp::socket& socket_;
  Owner& owner_;

  const Answer* answer_ = nullptr;
  std::string head_;                              // the answer's head, or the text written
  std::array<boost::asio::const_buffer, 2> out_;  // what is left to send
  bool next_piece_ = false;                       // after this send: the answer's next piece
  bool head_pending_ = false;                     // the head waits to go out with the first piece
  Then then_ = Then::kLingeringClose;             // after the last send
  int direct_sends_ = 0;                          // sends nested in the one under way (see the top)
  std::size_t piece_ = 0;                         // of a file answer's pieces, the one being sent
  std::int64_t piece_offset_ = 0;                 // how much of that piece is written
  std::vector<char> file_chunk_;                  // while a file is sent
};

}  // namespace tarq::http::detail
