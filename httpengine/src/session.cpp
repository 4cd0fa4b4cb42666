// A connection's life: read a request, run it on a worker, write its answer, and again.
#include "session.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <chrono>

#include "engine_state.h"
#include "request_handling.h"
#include "socket_options.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;     // file answers are sent in pieces of this size
constexpr std::size_t kKeptCapacity = 64 * 1024;  // bigger buffers are freed after the request

bool IsParseError(const boost::system::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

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

Session::Session(tcp::socket socket, std::shared_ptr<const EngineState> engine, WorkerLanes& pool)
    : socket_(std::move(socket)), engine_(std::move(engine)), pool_(pool) {}

void Session::Start() {
  SetConnectionOptions(socket_);
  error_code ec;
  const tcp::endpoint remote = socket_.remote_endpoint(ec);
  if (!ec) {
    client_ip_ = AddressText(remote.address());
    const bool bracket = remote.address().is_v6() && !remote.address().to_v6().is_v4_mapped();
    remote_addr_ =
        (bracket ? "[" + client_ip_ + "]" : client_ip_) + ":" + std::to_string(remote.port());
  }
  ReadHeader();
}

void Session::ReadHeader() {
  state_.Reset();
  parser_.emplace(&state_.body);
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(boost::none);  // the body's size is judged once the header is read
  bhttp::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(error_code ec) {
  if (ec) {
    if (ec == bhttp::error::header_limit) {
      Refuse(PlainAnswer(431, "431 Request Header Fields Too Large"));
    } else if (IsParseError(ec)) {
      Refuse(PlainAnswer(400, "400 Bad Request"));
    } else {
      Close();
    }
    return;
  }
  state_.client_ip = client_ip_;
  state_.remote_addr = remote_addr_;
  version_ = static_cast<int>(parser_->get().version());
  keep_alive_ = false;
  if (std::string_view refusal = PrepareRequest(*parser_, state_); !refusal.empty()) {
    Refuse(PlainAnswer(400, refusal));
    return;
  }
  if (parser_->content_length() && *parser_->content_length() > kMaxBody) {
    state_.body_too_large = true;  // answered 413 without reading the body
    pool_.Post(state_, shared_from_this());
    return;
  }
  if (ExpectsContinue(*parser_)) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        self->ReadBody();
                      });
    return;
  }
  ReadBody();
}

void Session::ReadBody() {
  if (parser_->is_done()) return OnBody({});
  parser_->body_limit(kMaxBody);
  bhttp::async_read(socket_, buffer_, *parser_,
                    [self = shared_from_this()](error_code ec, std::size_t) { self->OnBody(ec); });
}

void Session::OnBody(error_code ec) {
  if (ec == bhttp::error::body_limit) {
    state_.body_too_large = true;  // a chunked body grew too big
    state_.body.clear();
  } else if (ec) {
    if (IsParseError(ec)) return Refuse(PlainAnswer(400, "400 Bad Request"));
    return Close();
  } else {
    keep_alive_ = parser_->keep_alive();
  }
  pool_.Post(state_, shared_from_this());
}

void Session::RunTask() {
  try {
    engine_->Dispatch(state_);
  } catch (...) {
    // A fault outside the recovery middleware (or an engine without it): report and close.
    ReportFault(&state_, ("http: panic serving " + remote_addr_ + ":").c_str());
    return Close();
  }
  if (state_.broken) return Close();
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
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(head_), asio::const_buffer()};
    if (!head && BodyAllowedForStatus(state_.status)) buffers[1] = asio::buffer(state_.body_out);
    asio::async_write(socket_, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->Close();
      self->OnAnswerWritten();
    });
    return;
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
    std::array<asio::const_buffer, 2> buffers = {asio::const_buffer(), data};
    if (head_pending_) buffers[0] = asio::buffer(head_);
    head_pending_ = false;
    asio::async_write(socket_, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->Close();
      self->WriteNextPiece();
    });
    return;
  }
  if (head_pending_) {  // a file answer without pieces
    head_pending_ = false;
    asio::async_write(socket_, asio::buffer(head_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->Close();
                        self->OnAnswerWritten();
                      });
    return;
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
  ReadHeader();
}

void Session::Refuse(std::string answer) {
  head_ = std::move(answer);
  asio::async_write(socket_, asio::buffer(head_),
                    [self = shared_from_this()](error_code, std::size_t) { self->Close(); });
}

void Session::Close() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
}

// The timer and the reads may end on different I/O threads: a strand keeps them apart.
void Session::LingeringClose() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  linger_strand_.emplace(socket_.get_executor());
  asio::dispatch(*linger_strand_, [self = shared_from_this()] {
    self->linger_timer_.emplace(*self->linger_strand_);
    self->linger_timer_->expires_after(std::chrono::seconds(1));
    self->linger_timer_->async_wait([self](error_code ec) {
      if (!ec) self->Close();
    });
    self->file_chunk_.resize(kFileChunk);
    self->DrainUntilClosed();
  });
}

void Session::DrainUntilClosed() {
  socket_.async_read_some(
      asio::buffer(file_chunk_),
      asio::bind_executor(*linger_strand_, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) {
          self->linger_timer_->cancel();
          return self->Close();
        }
        self->DrainUntilClosed();
      }));
}

}  // namespace tarq::http::detail
