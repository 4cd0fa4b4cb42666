// libFuzzer target: bytes from a client, cut into reads of fuzzed sizes, fed to the request
// parser as a connection does. The first byte of the input gives the read size and the memory the
// parser may take. Whatever comes, the parser answers without a fault, what it holds back stays
// within its limits, and it never takes more memory than it may nor gives back more than it took.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "request_handling.h"
#include "request_parser.h"

namespace bhttp = boost::beast::http;
using tarq::http::detail::HeapBytes;
using tarq::http::detail::kChunkLineLimit;
using tarq::http::detail::kHeaderLimit;
using tarq::http::detail::kMaxBody;
using tarq::http::detail::kTrailerLimit;
using tarq::http::detail::MemoryAccount;
using tarq::http::detail::RequestParser;

namespace {

class Account : public MemoryAccount {
 public:
  explicit Account(std::size_t limit) : limit_(limit) {}
  bool Take(std::size_t bytes) override {
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    return true;
  }
  void Give(std::size_t bytes) override {
    if (bytes > held_) __builtin_trap();
    held_ -= bytes;
  }
  std::size_t held() const { return held_; }

 private:
  const std::size_t limit_;
  std::size_t held_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const std::size_t memory = std::size_t{1024} << (data[0] / 64 * 4);  // 1 KiB to 4 MiB
  const char* in = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;

  boost::beast::flat_buffer buffer(kHeaderLimit);
  // Requests one after another on one connection, as kept alive.
  while (left > 0) {
    std::string body;
    Account account(memory);
    RequestParser parser(&body, &account);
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
    if (account.held() < HeapBytes(body)) __builtin_trap();  // the body's string was paid for
    if (failed || !parser.is_done()) break;
    if (body.size() > kMaxBody) __builtin_trap();
  }
  return 0;
}
