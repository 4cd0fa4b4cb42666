// The request parser's body buffer grows with the bytes that arrive: a declared length costs
// nothing until its bytes come, and the string never grows past it. The memory it takes is asked
// of its account first.
#include "request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

namespace bhttp = boost::beast::http;

// Feeds `raw` to a parser `piece` bytes at a time and returns the body string it filled; `*ec`
// is what the parser said last.
std::string Feed(const std::string& raw, std::size_t piece, boost::system::error_code* ec,
                 MemoryAccount* account = nullptr, bool* refused = nullptr) {
  std::string body;
  RequestParser parser(&body, account);
  parser.header_limit(1 << 20);
  parser.body_limit(boost::none);
  boost::beast::flat_buffer buffer;
  for (std::size_t at = 0; at < raw.size(); at += piece) {
    const auto part = boost::asio::buffer(raw.data() + at, std::min(piece, raw.size() - at));
    buffer.commit(boost::asio::buffer_copy(buffer.prepare(part.size()), part));
    do {
      *ec = parser.Take(buffer);
    } while (!*ec && !parser.is_done());
    if (*ec && *ec != bhttp::error::need_more) break;
  }
  if (refused != nullptr) *refused = parser.refused_memory();
  return body;
}

// An account with a limit that keeps what was asked of it.
class Account : public MemoryAccount {
 public:
  explicit Account(std::size_t limit) : limit_(limit) {}
  bool Take(std::size_t bytes) override {
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    most_ = std::max(most_, held_);
    return true;
  }
  void Give(std::size_t bytes) override {
    ASSERT_LE(bytes, held_);
    held_ -= bytes;
  }
  std::size_t held() const { return held_; }
  std::size_t most() const { return most_; }

 private:
  const std::size_t limit_;
  std::size_t held_ = 0;
  std::size_t most_ = 0;
};

TEST(RequestParser, BodyGrowsAsItArrives) {
  const std::string head = "POST /x HTTP/1.1\r\nHost: t\r\n";
  auto body = [](std::size_t n) { return std::string(n, 'b'); };
  struct {
    const char* name;
    std::string raw;
    std::size_t piece;          // bytes given to the parser at a time
    std::size_t size;           // of the body read
    std::size_t most_capacity;  // the body string's capacity at most
    bool done;
  } cases[] = {
      {"huge length declared, nothing sent", head + "Content-Length: 16000000\r\n\r\n", 4096, 0, 64,
       false},
      {"huge length declared, a little sent", head + "Content-Length: 16000000\r\n\r\nabc", 4096, 3,
       64, false},
      {"half the declared length sent", head + "Content-Length: 100000\r\n\r\n" + body(50000), 1000,
       50000, 2 * 50000, false},
      {"whole body in one piece", head + "Content-Length: 100000\r\n\r\n" + body(100000), 1 << 20,
       100000, 100000, true},
      {"whole body in pieces: never past its length",
       head + "Content-Length: 100000\r\n\r\n" + body(100000), 1000, 100000, 100000, true},
      {"chunked: grows with the chunks",
       head + "Transfer-Encoding: chunked\r\n\r\n" + "5\r\nhello\r\n0\r\n\r\n", 4096, 5, 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::system::error_code ec;
    const std::string read = Feed(c.raw, c.piece, &ec);
    EXPECT_EQ(ec ? ec.message() : "",
              c.done ? "" : bhttp::make_error_code(bhttp::error::need_more).message());
    EXPECT_EQ(read.size(), c.size);
    EXPECT_LE(read.capacity(), c.most_capacity);
  }
}

// The header's fields and the body's string, old and new storage while it grows, are asked of
// the account before they are taken; past its limit the request ends with the parser's own error.
TEST(RequestParser, TakesMemoryFromItsAccount) {
  const std::string head = "POST /x HTTP/1.1\r\nHost: t\r\n";
  std::string chunks;
  for (int i = 0; i < 100; ++i) chunks += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
  struct {
    const char* name;
    std::string raw;
    std::size_t limit;
    bool refused;
    bhttp::error error;  // when refused
  } cases[] = {
      {"a body within the limit",
       head + "Content-Length: 20000\r\n\r\n" + std::string(20000, 'b'),
       65536,
       false,
       {}},
      {"a chunked body past the limit", head + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 65536,
       true, bhttp::error::body_limit},
      {"a declared body past the limit",
       head + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'b'), 65536, true,
       bhttp::error::body_limit},
      {"header fields past the limit",
       "GET /x HTTP/1.1\r\nHost: t\r\nX-A: " + std::string(40000, 'a') +
           "\r\nX-B: " + std::string(40000, 'b') + "\r\n\r\n",
       65536, true, bhttp::error::header_limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Account account(c.limit);
    boost::system::error_code ec;
    bool refused = false;
    const std::string body = Feed(c.raw, 1000, &ec, &account, &refused);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(ec, c.refused ? bhttp::make_error_code(c.error) : boost::system::error_code());
    EXPECT_LE(account.most(), c.limit);
    // What is still held covers the body's string as it is now.
    EXPECT_GE(account.held(), HeapBytes(body));
  }
}

}  // namespace
}  // namespace tarq::http::detail
