// The request parser's body buffer grows with the bytes that arrive: a declared length costs
// nothing until its bytes come, and the string never grows past it.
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
std::string Feed(const std::string& raw, std::size_t piece, boost::system::error_code* ec) {
  std::string body;
  RequestParser parser(&body);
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
  return body;
}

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

}  // namespace
}  // namespace tarq::http::detail
