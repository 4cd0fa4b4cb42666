// A connection's life: read a request, run it on a worker, write its answer, and again; each
// wait under its time limit.
#include "session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>

#include "engine_state.h"
#include "request_handling.h"
#include "socket_options.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Phase = ConnectionTable::Phase;

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;     // file answers are sent in pieces of this size
constexpr std::size_t kKeptCapacity = 64 * 1024;  // bigger buffers are freed after the request
constexpr std::size_t kReadSize = 64 * 1024;      // most bytes asked of one read
constexpr std::size_t kDrainChunk = 4 * 1024;     // what a closing connection reads at a time
// Budget a connection keeps after a request, so that the next small one takes its header's
// memory without asking the client's budget.
constexpr std::size_t kSpareBudget = 2 * 1024;
constexpr auto kLinger = std::chrono::seconds(1);

std::string AddressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

void Release(std::string& s) {
  if (s.capacity() > kKeptCapacity) std::string().swap(s);
}

}  // namespace

// The buffer never holds more than a whole header: what the parser has not taken is a part of
// the header, of a chunk-size line or of the trailer, each limited below that.
Session::Session(tcp::socket socket, std::shared_ptr<const EngineState> engine, WorkerLanes& pool,
                 ConnectionTable& table, ClientBudget& budget, const ServerLimits& limits)
    : socket_(std::move(socket)),
      engine_(std::move(engine)),
      pool_(pool),
      table_(table),
      budget_(budget),
      limits_(limits),
      timer_(socket_.get_executor()),
      buffer_(kHeaderLimit) {}

Session::~Session() {
  budget_.Give(client_ip_, held_);
  if (slot_) table_.Remove(*slot_);
}

void Session::Start() {
  error_code ec;
  const tcp::endpoint remote = socket_.remote_endpoint(ec);
  if (!ec) {
    client_ip_ = AddressText(remote.address());
    const bool bracket = remote.address().is_v6() && !remote.address().to_v6().is_v4_mapped();
    remote_addr_ =
        (bracket ? "[" + client_ip_ + "]" : client_ip_) + ":" + std::to_string(remote.port());
  }
  slot_ = table_.Add(weak_from_this(), client_ip_);
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    SetConnectionOptions(self->socket_);
    // Writes that cannot complete at once give way at once (see Send).
    error_code ec;
    self->socket_.non_blocking(true, ec);
    if (ec) return self->Close();
    self->BeginRequest();
  });
}

void Session::CloseForRoom() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

bool Session::Enter(Phase phase) {
  phase_ = phase;
  if (table_.Enter(*slot_, phase)) return true;
  Close();
  return false;
}

void Session::BeginRequest() {
  state_.Reset();
  parser_.emplace(&state_.body, static_cast<MemoryAccount*>(this));
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(boost::none);  // the body's size is judged once the header is read
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
  KeepOnlyHeld();
  if (buffer_.size() > 0) {  // the next request came with the last one
    Arm(limits_.header_timeout, Expiry::kRequestTimeout);
    return Parse();
  }
  if (!Enter(Phase::kIdle)) return;
  Arm(limits_.idle_timeout, Expiry::kClose);
  ReadSome();
}

void Session::ReadSome() {
  const std::size_t size = boost::beast::read_size(buffer_, kReadSize);
  if (size == 0) return Refuse(PlainAnswer(400, "400 Bad Request"));  // never past the limits
  const std::size_t before = buffer_.capacity();
  const auto space = buffer_.prepare(size);
  if (buffer_.capacity() > before && !Take(buffer_.capacity() - before)) return OverBudget();
  socket_.async_read_some(
      space, [self = shared_from_this()](error_code ec, std::size_t n) { self->OnRead(ec, n); });
}

void Session::OnRead(error_code ec, std::size_t n) {
  if (closed_ || reading_ended_) return;
  buffer_.commit(n);
  if (ec) return Close();  // the client left (a request half sent is dropped) or failed
  if (phase_ == Phase::kIdle) {
    Arm(limits_.header_timeout, Expiry::kRequestTimeout);  // a request begins
  } else if (parser_->is_header_done()) {
    Arm(limits_.stall_timeout, Expiry::kRequestTimeout);  // the body moved
  }
  Parse();
}

bool Session::Take(std::size_t bytes) {
  if (bytes <= spare_) {
    spare_ -= bytes;
    return true;
  }
  if (budget_.Take(client_ip_, bytes - spare_)) {
    held_ += bytes - spare_;
    spare_ = 0;
    return true;
  }
  refused_alone_ = held_ - spare_ + bytes > budget_.budget();
  return false;
}

void Session::Give(std::size_t bytes) {
  spare_ = std::min(held_, spare_ + bytes);
  if (spare_ > kSpareBudget) GiveBack(spare_ - kSpareBudget);
}

void Session::GiveBack(std::size_t bytes) {
  budget_.Give(client_ip_, bytes);
  held_ -= bytes;
  spare_ -= bytes;
}

void Session::OverBudget() {
  Disarm();
  const bool in_body = parser_->is_header_done();
  // No read is under way: the buffer and the body are freed now, not when the connection ends.
  buffer_.clear();
  buffer_.shrink_to_fit();
  std::string().swap(state_.body);
  Give(held_);
  GiveBack(spare_);
  if (refused_alone_ && in_body) {
    state_.body_too_large = true;  // answered 413 through the engine, as a body over its limit
    RunHandlers();
  } else if (refused_alone_) {
    Refuse(PlainAnswer(431, "431 Request Header Fields Too Large"));
  } else {
    Refuse(PlainAnswer(503, "503 Service Unavailable"));
  }
}

void Session::KeepOnlyHeld() {
  // The header of the request before is freed with its parser; the buffer and the body's string
  // are what the connection still holds.
  const std::size_t kept = buffer_.capacity() + HeapBytes(state_.body);
  const std::size_t in_use = held_ - spare_;
  if (in_use > kept) Give(in_use - kept);
}

void Session::Parse() {
  const bool in_header = !parser_->is_header_done();
  const error_code ec = parser_->Take(buffer_);
  if (ec == bhttp::error::need_more) {
    // Waiting for the rest of a header (a whole one goes straight on to its handlers).
    if (in_header && phase_ != Phase::kHeader && !Enter(Phase::kHeader)) return;
    return ReadSome();
  }
  if (ec && parser_->refused_memory()) return OverBudget();
  if (in_header) {
    if (ec == bhttp::error::header_limit) {
      return Refuse(PlainAnswer(431, "431 Request Header Fields Too Large"));
    }
    if (ec) return Refuse(PlainAnswer(400, "400 Bad Request"));
    return OnHeader();
  }
  if (ec == bhttp::error::body_limit) {
    Disarm();
    state_.body_too_large = true;  // a chunked body grew too big
    state_.body.clear();
    return RunHandlers();
  }
  if (ec) return Refuse(PlainAnswer(400, "400 Bad Request"));
  OnBody();
}

void Session::OnHeader() {
  Disarm();
  if (!Enter(Phase::kBusy)) return;
  state_.client_ip = client_ip_;
  state_.remote_addr = remote_addr_;
  version_ = static_cast<int>(parser_->get().version());
  keep_alive_ = false;
  if (std::string_view refusal = PrepareRequest(*parser_, state_); !refusal.empty()) {
    return Refuse(PlainAnswer(400, refusal));
  }
  if (parser_->content_length() &&
      (*parser_->content_length() > kMaxBody ||
       *parser_->content_length() >
           budget_.budget() - std::min(budget_.budget(), held_ - spare_))) {
    state_.body_too_large = true;  // answered 413 without reading the body
    return RunHandlers();
  }
  if (ExpectsContinue(*parser_)) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return Send(asio::buffer(kContinue.data(), kContinue.size()), {}, AfterSend::kReadBody);
  }
  ReadBody();
}

void Session::ReadBody() {
  if (parser_->is_done()) return OnBody();
  if (!Enter(Phase::kBody)) return;
  parser_->body_limit(kMaxBody);
  Arm(limits_.stall_timeout, Expiry::kRequestTimeout);
  Parse();
}

void Session::OnBody() {
  Disarm();
  keep_alive_ = parser_->keep_alive();
  RunHandlers();
}

void Session::RunHandlers() {
  if (phase_ != Phase::kBusy && !Enter(Phase::kBusy)) return;
  pool_.Post(state_, shared_from_this());
}

bool Session::Serve() {
  try {
    engine_->Dispatch(state_);
    return false;
  } catch (...) {
    // A fault outside the recovery middleware (or an engine without it): report and close.
    ReportFault(&state_, ("http: panic serving " + remote_addr_ + ":").c_str());
    return true;
  }
}

void Session::RunTask() {
  const bool fault = Serve();
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), fault] { self->AfterTask(fault); });
}

void Session::RunHere() { AfterTask(Serve()); }

void Session::AfterTask(bool fault) {
  if (fault || state_.broken) return Close();
  if (AnswerClosesConnection(state_)) keep_alive_ = false;
  WriteAnswer();
}

void Session::WriteAnswer() {
  const bool head = state_.method == "HEAD";
  head_.clear();
  AppendAnswerHead(state_, head, keep_alive_, version_, head_);
  next_piece_ = 0;
  piece_offset_ = 0;
  head_pending_ = true;
  if (head || !BodyAllowedForStatus(state_.status) || !state_.file) {
    // Headers and the body in one write.
    asio::const_buffer body;
    if (!head && BodyAllowedForStatus(state_.status)) body = asio::buffer(state_.body_out);
    head_pending_ = false;
    return Send(asio::buffer(head_), body, AfterSend::kAnswerDone);
  }
  WriteNextPiece();
}

// Sends the next stretch of a file answer, the head with the first of them.
void Session::WriteNextPiece() {
  const std::vector<BodyPiece>& pieces = state_.pieces;
  while (next_piece_ < pieces.size()) {
    const BodyPiece& p = pieces[next_piece_];
    asio::const_buffer data;
    if (p.length < 0) {
      data = asio::buffer(p.text);
      ++next_piece_;
    } else if (piece_offset_ >= p.length) {
      ++next_piece_;
      piece_offset_ = 0;
      continue;
    } else {
      if (file_chunk_.empty()) file_chunk_.resize(kFileChunk);
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(p.length - piece_offset_, static_cast<std::int64_t>(kFileChunk)));
      const std::int64_t n =
          state_.file->ReadAt(file_chunk_.data(), want, p.offset + piece_offset_);
      if (n <= 0) {
        // The file shrank under us: the promised length cannot be kept; end the connection.
        return Close();
      }
      piece_offset_ += n;
      data = asio::buffer(file_chunk_.data(), static_cast<std::size_t>(n));
    }
    asio::const_buffer head = head_pending_ ? asio::buffer(head_) : asio::const_buffer();
    head_pending_ = false;
    return Send(head, data, AfterSend::kNextPiece);
  }
  if (head_pending_) {  // a file answer without pieces
    head_pending_ = false;
    return Send(asio::buffer(head_), {}, AfterSend::kAnswerDone);
  }
  OnAnswerWritten();
}

void Session::OnAnswerWritten() {
  state_.file.reset();  // the file is closed as soon as it is sent
  std::vector<char>().swap(file_chunk_);
  Release(state_.body);
  Release(state_.body_out);
  if (!keep_alive_) {
    if (state_.body_too_large) return LingeringClose();
    return Close();
  }
  BeginRequest();
}

void Session::Send(asio::const_buffer a, asio::const_buffer b, AfterSend next) {
  out_ = {a, b};
  after_send_ = next;
  // A write the socket takes whole goes straight on. Each such step runs inside the one before
  // (the next file piece, the next request the client sent along), so after a few of them the
  // connection goes through the I/O loop and the stack unwinds.
  constexpr int kMaxDirectSends = 8;
  if (direct_sends_ < kMaxDirectSends) {
    error_code ec;
    const std::size_t n = socket_.write_some(out_, ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return Close();
    if (Consume(n)) {
      ++direct_sends_;
      AfterSent();
      --direct_sends_;
      return;
    }
  }
  // The answer waits on the client: the connection may be closed for room meanwhile.
  if (phase_ == Phase::kBusy && !Enter(Phase::kAnswer)) return;
  SendSome();
}

void Session::SendSome() {
  Arm(limits_.stall_timeout, Expiry::kClose);
  socket_.async_write_some(
      out_, [self = shared_from_this()](error_code ec, std::size_t n) { self->OnSent(ec, n); });
}

void Session::OnSent(error_code ec, std::size_t n) {
  if (closed_) return;
  if (ec) return Close();
  if (!Consume(n)) return SendSome();
  Disarm();
  AfterSent();
}

bool Session::Consume(std::size_t n) {
  for (asio::const_buffer& b : out_) {
    const std::size_t k = std::min(n, b.size());
    b += k;
    n -= k;
  }
  return out_[0].size() + out_[1].size() == 0;
}

void Session::AfterSent() {
  switch (after_send_) {
    case AfterSend::kNextPiece:
      return WriteNextPiece();
    case AfterSend::kAnswerDone:
      return OnAnswerWritten();
    case AfterSend::kReadBody:
      return ReadBody();
    case AfterSend::kLingeringClose:
      return LingeringClose();
  }
}

void Session::Refuse(std::string answer) {
  reading_ended_ = true;
  head_ = std::move(answer);
  Send(asio::buffer(head_), {}, AfterSend::kLingeringClose);
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  Disarm();
  timer_.cancel();  // a wait under way ends now, and with it its hold on the connection
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
}

void Session::LingeringClose() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  Arm(kLinger, Expiry::kClose);
  std::vector<char>(kDrainChunk).swap(file_chunk_);
  DrainUntilClosed();
}

void Session::DrainUntilClosed() {
  socket_.async_read_some(asio::buffer(file_chunk_),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                            if (self->closed_) return;
                            if (ec) return self->Close();
                            self->DrainUntilClosed();
                          });
}

// The limit in force is a deadline kept in the connection; the timer only wakes the connection to
// look at it. A wait under way that ends before the new deadline is left alone (it then waits on
// until the deadline), so a request moving through its limits, each later than the one before,
// sets the timer once in a while rather than at every step.
void Session::Arm(std::chrono::milliseconds after, Expiry what) {
  deadline_ = Clock::now() + after;
  expiry_ = what;
  armed_ = true;
  if (waiting_ && timer_.expiry() <= deadline_) return;
  timer_.expires_at(deadline_);  // a wait under way ends, as aborted
  Wait();
}

void Session::Disarm() { armed_ = false; }

void Session::Wait() {
  waiting_ = true;
  timer_.async_wait([self = shared_from_this()](error_code ec) { self->OnTimer(ec); });
}

void Session::OnTimer(error_code ec) {
  if (ec == asio::error::operation_aborted) return;  // a newer wait is under way, or closed
  waiting_ = false;
  if (closed_ || !armed_) return;
  if (Clock::now() < deadline_) {
    timer_.expires_at(deadline_);
    return Wait();
  }
  armed_ = false;
  if (expiry_ == Expiry::kClose) return Close();
  // The read under way ends (its completion is ignored); the drain after the answer reads on.
  reading_ended_ = true;
  error_code ignored;
  socket_.cancel(ignored);
  Refuse(PlainAnswer(408, "408 Request Timeout"));
}

}  // namespace tarq::http::detail
