// Reads one HTTP/1.1 request: the request line and header fields into a header object, the body
// into a string the connection keeps (and reuses) between requests. The body's string grows as
// its bytes arrive (never past a declared Content-Length), so a length declared and not sent
// costs nothing. Limits the header's total
// size and each field's length (an oversize field is a header-limit error, answered 431, never an
// exception), refuses any Transfer-Encoding other than a single "chunked", and limits what it
// holds back while it waits for the end of a chunk-size line (with its extensions) or of the
// trailer. The memory it takes for the header's fields and the body is asked of an account
// first, and refused (a header-limit or body-limit error) when the account has no more.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarq::http::detail {

// A chunk-size line with its extensions, and a trailer, may hold this much at most.
constexpr std::size_t kChunkLineLimit = 4096;
constexpr std::size_t kTrailerLimit = 8192;

// The bytes a string holds outside itself (none while it is short enough to fit within).
inline std::size_t HeapBytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() : 0;
}

// Memory the parser asks for before it takes it, and gives back when it frees it.
class MemoryAccount {
 public:
  // False, and nothing taken, when `bytes` more cannot be had.
  virtual bool Take(std::size_t bytes) = 0;
  virtual void Give(std::size_t bytes) = 0;

 protected:
  ~MemoryAccount() = default;
};

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  using error_code = boost::beast::error_code;

  // The body is appended to `*body`, which the caller clears beforehand. Memory is asked of
  // `account`, when given; without one there is no limit but the parser's own.
  explicit RequestParser(std::string* body, MemoryAccount* account = nullptr)
      : body_(body), account_(account) {}

  // True when the last error came from the account refusing memory.
  bool refused_memory() const { return refused_memory_; }

  boost::beast::http::request_header<>& get() { return header_; }
  const boost::beast::http::request_header<>& get() const { return header_; }

  // Parses what `buffer` holds and drops the bytes parsed. Gives no error when the header has
  // just been completed or the whole request is; `need_more` when more bytes are needed and
  // what the parser holds back is within its limit; `buffer_overflow` when it is not (a
  // chunk-size line or a trailer too long); any other parse error as the parser found it.
  error_code Take(boost::beast::flat_buffer& buffer);

 private:
  using string_view = boost::beast::string_view;

  // True when the unparsed bytes `pending`, which the parser holds back until a line or the
  // trailer ends, pass their limit.
  bool HoldsTooMuch(std::string_view pending) const;

  void on_request_impl(boost::beast::http::verb method, string_view method_str, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int code, string_view reason, int version, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view name_string, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  // Appends body bytes, growing the string by doubling, up to the declared length when known.
  // False, and nothing appended, when the account refuses the growth.
  bool Append(string_view data);
  bool TakeMemory(std::size_t bytes);

  boost::beast::http::request_header<> header_;
  std::string* body_;
  MemoryAccount* account_;
  bool refused_memory_ = false;
  std::uint64_t declared_ = 0;        // the Content-Length; 0 when none (chunked)
  bool awaiting_chunk_line_ = false;  // between chunks: a chunk-size line comes next
};

}  // namespace tarq::http::detail
