// Reads one HTTP/1.1 request: the request line and header fields into a header object, the body
// into a string the connection keeps (and reuses) between requests. Limits the header's total
// size and each field's length (an oversize field is a header-limit error, answered 431, never an
// exception), and refuses a Transfer-Encoding that does not end in "chunked".
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <string>

namespace tarq::http::detail {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // The body is appended to `*body`, which the caller clears beforehand.
  explicit RequestParser(std::string* body) : body_(body) {}

  boost::beast::http::request_header<>& get() { return header_; }
  const boost::beast::http::request_header<>& get() const { return header_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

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

  boost::beast::http::request_header<> header_;
  std::string* body_;
};

}  // namespace tarq::http::detail
