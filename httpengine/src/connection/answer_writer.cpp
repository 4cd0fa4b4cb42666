// Writing answers: at once while the socket takes them, else as the client reads.
#include "answer_writer.h"

#include <algorithm>
#include <utility>

#include "request_handling.h"

namespace tarq::http::detail {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;  // file answers are sent in pieces of this size
constexpr int kMaxDirectWrites = 8;            // sends nested in one another (see the header)

}  // namespace

AnswerWriter::AnswerWriter(asio::ip::tcp::socket& socket, Owner& owner)
    : socket_(socket), owner_(owner) {}

void AnswerWriter::WriteAnswer(const Exchange& s, bool keep_alive, int version) {
  const Answer& answer = s.answer;
  answer_ = &answer;
  then_ = Then::kAnswerDone;
  const bool head = s.method == "HEAD";
  head_.clear();
  AppendAnswerHead(s, head, keep_alive, version, head_);
  piece_ = 0;
  piece_offset_ = 0;
  head_pending_ = true;
  if (head || !BodyAllowedForStatus(answer.status) || !answer.file) {
    // Headers and the body in one write.
    asio::const_buffer body;
    if (!head && BodyAllowedForStatus(answer.status)) body = asio::buffer(answer.body_out);
    head_pending_ = false;
    return Send(asio::buffer(head_), body, false);
  }
  WriteNextPiece();
}

void AnswerWriter::WriteText(std::string text, Then then) {
  head_ = std::move(text);
  then_ = then;
  Send(asio::buffer(head_), {}, false);
}

// Sends the next stretch of a file answer, the head with the first of them.
void AnswerWriter::WriteNextPiece() {
  const std::vector<BodyPiece>& pieces = answer_->pieces;
  while (piece_ < pieces.size()) {
    const BodyPiece& p = pieces[piece_];
    asio::const_buffer data;
    if (p.length < 0) {
      data = asio::buffer(p.text);
      ++piece_;
    } else if (piece_offset_ >= p.length) {
      ++piece_;
      piece_offset_ = 0;
      continue;
    } else {
      if (file_chunk_.empty()) file_chunk_.resize(kFileChunk);
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(p.length - piece_offset_, static_cast<std::int64_t>(kFileChunk)));
      const std::int64_t n =
          answer_->file->ReadAt(file_chunk_.data(), want, p.offset + piece_offset_);
      if (n <= 0) {
        // The file shrank under us: the promised length cannot be kept; end the connection.
        return owner_.Close();
      }
      piece_offset_ += n;
      data = asio::buffer(file_chunk_.data(), static_cast<std::size_t>(n));
    }
    asio::const_buffer head = head_pending_ ? asio::buffer(head_) : asio::const_buffer();
    head_pending_ = false;
    return Send(head, data, true);
  }
  if (head_pending_) {  // a file answer without pieces
    head_pending_ = false;
    return Send(asio::buffer(head_), {}, false);
  }
  Finish();
}

void AnswerWriter::Send(asio::const_buffer a, asio::const_buffer b, bool next_piece) {
  out_ = {a, b};
  next_piece_ = next_piece;
  if (direct_sends_ < kMaxDirectWrites) {
    boost::system::error_code ec;
    const std::size_t n = socket_.write_some(out_, ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      return owner_.Close();
    }
    if (Consume(n)) {
      ++direct_sends_;
      AfterSent();
      --direct_sends_;
      return;
    }
  }
  SendSome();
}

void AnswerWriter::SendSome() {
  if (!owner_.WaitOnClient()) return;
  socket_.async_write_some(out_, [this, hold = owner_.Hold()](boost::system::error_code ec,
                                                              std::size_t n) { OnSent(ec, n); });
}

void AnswerWriter::OnSent(boost::system::error_code ec, std::size_t n) {
  if (owner_.IsClosed()) return;
  if (ec) return owner_.Close();
  if (!Consume(n)) return SendSome();
  owner_.WaitOver();
  AfterSent();
}

bool AnswerWriter::Consume(std::size_t n) {
  for (asio::const_buffer& b : out_) {
    const std::size_t k = std::min(n, b.size());
    b += k;
    n -= k;
  }
  return out_[0].size() + out_[1].size() == 0;
}

void AnswerWriter::AfterSent() {
  if (next_piece_) return WriteNextPiece();
  Finish();
}

void AnswerWriter::Finish() {
  if (then_ == Then::kAnswerDone) {
    answer_ = nullptr;
    std::vector<char>().swap(file_chunk_);
  }
  owner_.Written(then_);
}

}  // namespace tarq::http::detail
