// libFuzzer target: bytes from a client, cut into reads of fuzzed sizes, fed to the request
// parser as a connection does. The first byte of the input gives the read size. Whatever comes,
// the parser answers without a fault, and what it holds back stays within its limits.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "request_handling.h"
#include "request_parser.h"

namespace bhttp = boost::beast::http;
using tarq::http::detail::kChunkLineLimit;
using tarq::http::detail::kHeaderLimit;
using tarq::http::detail::kMaxBody;
using tarq::http::detail::kTrailerLimit;
using tarq::http::detail::RequestParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const char* in = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;

  boost::beast::flat_buffer buffer(kHeaderLimit);
  // Requests one after another on one connection, as kept alive.
  while (left > 0) {
    std::string body;
    RequestParser parser(&body);
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    bool failed = false;
    while (!parser.is_done() && !failed) {
      const std::size_t n = std::min({read_size, left, buffer.max_size() - buffer.size()});
      if (n == 0) break;  // the client sent nothing more
      auto space = buffer.prepare(n);
      std::copy_n(in, n, static_cast<char*>(space.data()));
      buffer.commit(n);
      in += n;
      left -= n;
      for (;;) {
        const bool in_header = !parser.is_header_done();
        const auto ec = parser.Take(buffer);
        if (ec == bhttp::error::need_more) {
          // Held back: part of a header, or of a chunk-size line or trailer (and one read).
          const std::size_t most =
              in_header ? kHeaderLimit : 4 + kChunkLineLimit + kTrailerLimit + read_size;
          if (buffer.size() > most) __builtin_trap();
          break;
        }
        if (ec) {
          failed = true;
          break;
        }
        if (in_header) {
          parser.body_limit(kMaxBody);
          if (!parser.is_done()) continue;  // the body, from what is already here
        }
        break;
      }
    }
    if (failed || !parser.is_done()) break;
    if (body.size() > kMaxBody) __builtin_trap();
  }
  return 0;
}
