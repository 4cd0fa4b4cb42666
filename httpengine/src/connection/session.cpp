// A connection's life: read a request, run it on a worker, write its answer, and again; each
// wait under its time limit.
#include "session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>

#include "request_handling.h"
#include "socket_options.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Phase = ConnectionTable::Phase;
using Expiry = Deadline::Expiry;
using Then = AnswerWriter::Then;

namespace {

constexpr std::size_t kKeptCapacity = 64 * 1024;  // bigger buffers are freed after the request
constexpr std::size_t kReadSize = 64 * 1024;      // most bytes asked of one read
constexpr std::size_t kDrainChunk = 4 * 1024;     // what a closing connection reads at a time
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

Session::Peer Session::PeerOf(const tcp::socket& socket) {
  Peer peer;
  error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return peer;
  peer.ip = AddressText(remote.address());
  const bool bracket = remote.address().is_v6() && !remote.address().to_v6().is_v4_mapped();
  peer.ip_port = (bracket ? "[" + peer.ip + "]" : peer.ip) + ":" + std::to_string(remote.port());
  return peer;
}

// The buffer never holds more than a whole header: what the parser has not taken is a part of
// the header, of a chunk-size line or of the trailer, each limited below that.
Session::Session(tcp::socket socket, const RequestHandler& handler, WorkerLanes& pool,
                 ConnectionTable& table, ClientBudget& budget, const ServerLimits& limits)
    : socket_(std::move(socket)),
      peer_(PeerOf(socket_)),
      handler_(handler),
      pool_(pool),
      table_(table),
      limits_(limits),
      budget_(budget, peer_.ip),
      deadline_(socket_.get_executor(), *this),
      writer_(socket_, *this),
      buffer_(kHeaderLimit),
      exchange_(handler.NewExchange()) {}

Session::~Session() {
  budget_.GiveAll();
  if (started_) table_.Remove(slot_);
}

void Session::Start() {
  slot_ = table_.Add(weak_from_this(), peer_.ip);
  started_ = true;
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    SetConnectionOptions(self->socket_);
    // Writes that cannot complete at once give way at once (see AnswerWriter).
    error_code ec;
    self->socket_.non_blocking(true, ec);
    if (ec) return self->Close();
    self->BeginRequest();
  });
}

void Session::CloseForRoom() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

// Reading a request.

void Session::BeginRequest() {
  exchange_->Reset();
  parser_.emplace(&exchange_->body, &budget_);
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(boost::none);  // the body's size is judged once the header is read
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
  // The header of the request before is freed with its parser; the buffer and the body's string
  // are what the connection still holds.
  budget_.KeepInUse(buffer_.capacity() + HeapBytes(exchange_->body));
  if (buffer_.size() > 0) {  // the next request came with the last one
    deadline_.Arm(limits_.header_timeout, Expiry::kRequestTimeout);
    return Parse();
  }
  if (!Enter(Phase::kIdle)) return;
  deadline_.Arm(limits_.idle_timeout, Expiry::kClose);
  ReadSome();
}

void Session::ReadSome() {
  const std::size_t size = boost::beast::read_size(buffer_, kReadSize);
  if (size == 0) return Refuse(PlainAnswer(400, "400 Bad Request"));  // never past the limits
  const std::size_t before = buffer_.capacity();
  const auto space = buffer_.prepare(size);
  if (buffer_.capacity() > before && !budget_.Take(buffer_.capacity() - before)) {
    return OverBudget();
  }
  socket_.async_read_some(
      space, [self = shared_from_this()](error_code ec, std::size_t n) { self->OnRead(ec, n); });
}

void Session::OnRead(error_code ec, std::size_t n) {
  if (closed_ || reading_ended_) return;
  buffer_.commit(n);
  if (ec) return Close();  // the client left (a request half sent is dropped) or failed
  if (phase_ == Phase::kIdle) {
    deadline_.Arm(limits_.header_timeout, Expiry::kRequestTimeout);  // a request begins
  } else if (parser_->is_header_done()) {
    deadline_.Arm(limits_.stall_timeout, Expiry::kRequestTimeout);  // the body moved
  }
  Parse();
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
    deadline_.Disarm();
    exchange_->body_too_large = true;  // a chunked body grew too big
    exchange_->body.clear();
    return RunHandlers();
  }
  if (ec) return Refuse(PlainAnswer(400, "400 Bad Request"));
  OnBody();
}

void Session::OnHeader() {
  deadline_.Disarm();
  if (!Enter(Phase::kBusy)) return;
  exchange_->client_ip = peer_.ip;
  exchange_->remote_addr = peer_.ip_port;
  version_ = static_cast<int>(parser_->get().version());
  keep_alive_ = false;
  if (std::string_view refusal = PrepareRequest(*parser_, *exchange_); !refusal.empty()) {
    return Refuse(PlainAnswer(400, refusal));
  }
  if (parser_->content_length() &&
      (*parser_->content_length() > kMaxBody || *parser_->content_length() > budget_.Room())) {
    exchange_->body_too_large = true;  // answered 413 without reading the body
    return RunHandlers();
  }
  if (ExpectsContinue(*parser_)) {
    return writer_.WriteText("HTTP/1.1 100 Continue\r\n\r\n", Then::kReadBody);
  }
  ReadBody();
}

void Session::ReadBody() {
  if (parser_->is_done()) return OnBody();
  if (!Enter(Phase::kBody)) return;
  parser_->body_limit(kMaxBody);
  deadline_.Arm(limits_.stall_timeout, Expiry::kRequestTimeout);
  Parse();
}

void Session::OnBody() {
  deadline_.Disarm();
  keep_alive_ = parser_->keep_alive();
  RunHandlers();
}

void Session::OverBudget() {
  deadline_.Disarm();
  const bool in_body = parser_->is_header_done();
  // No read is under way: the buffer and the body are freed now, not when the connection ends.
  buffer_.clear();
  buffer_.shrink_to_fit();
  std::string().swap(exchange_->body);
  budget_.GiveAll();
  if (budget_.refused_alone() && in_body) {
    exchange_->body_too_large = true;  // answered 413 through the engine, as a body over its limit
    RunHandlers();
  } else if (budget_.refused_alone()) {
    Refuse(PlainAnswer(431, "431 Request Header Fields Too Large"));
  } else {
    Refuse(PlainAnswer(503, "503 Service Unavailable"));
  }
}

// Running it.

void Session::RunHandlers() {
  if (phase_ != Phase::kBusy && !Enter(Phase::kBusy)) return;
  pool_.Post(*exchange_, shared_from_this());
}

bool Session::Serve() {
  try {
    handler_.Run(*exchange_);
    return false;
  } catch (...) {
    // A fault outside the recovery middleware (or an engine without it): report and close.
    handler_.ReportFault(exchange_.get(), ("http: panic serving " + peer_.ip_port + ":").c_str());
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
  if (fault || exchange_->broken) return Close();
  if (AnswerClosesConnection(*exchange_)) keep_alive_ = false;
  writer_.WriteAnswer(*exchange_, keep_alive_, version_);
}

// Writing its answer and going on.

bool Session::WaitOnClient() {
  // The answer waits on the client: the connection may be closed for room meanwhile.
  if (phase_ == Phase::kBusy && !Enter(Phase::kAnswer)) return false;
  deadline_.Arm(limits_.stall_timeout, Expiry::kClose);
  return true;
}

void Session::WaitOver() { deadline_.Disarm(); }

void Session::Written(Then then) {
  switch (then) {
    case Then::kAnswerDone:
      return OnAnswerWritten();
    case Then::kReadBody:
      return ReadBody();
    case Then::kLingeringClose:
      return LingeringClose();
  }
}

void Session::OnAnswerWritten() {
  exchange_->answer.file.reset();  // the file is closed as soon as it is sent
  Release(exchange_->body);
  Release(exchange_->answer.body_out);
  if (!keep_alive_) {
    if (exchange_->body_too_large) return LingeringClose();
    return Close();
  }
  BeginRequest();
}

// Ending.

void Session::Refuse(std::string answer) {
  reading_ended_ = true;
  writer_.WriteText(std::move(answer), Then::kLingeringClose);
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  deadline_.Stop();
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
}

void Session::LingeringClose() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  deadline_.Arm(kLinger, Expiry::kClose);
  drain_ = std::make_unique<char[]>(kDrainChunk);
  DrainUntilClosed();
}

void Session::DrainUntilClosed() {
  socket_.async_read_some(asio::buffer(drain_.get(), kDrainChunk),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                            if (self->closed_) return;
                            if (ec) return self->Close();
                            self->DrainUntilClosed();
                          });
}

void Session::Expired(Expiry what) {
  if (what == Expiry::kClose) return Close();
  // The read under way ends (its completion is ignored); the drain after the answer reads on.
  reading_ended_ = true;
  error_code ignored;
  socket_.cancel(ignored);
  Refuse(PlainAnswer(408, "408 Request Timeout"));
}

bool Session::Enter(Phase phase) {
  phase_ = phase;
  if (table_.Enter(slot_, phase)) return true;
  Close();
  return false;
}

}  // namespace tarq::http::detail
