// The request parser's callbacks: what the parser found goes into the header object and the body
// string; limits and transfer codings are judged here.
#include "request_parser.h"

#include <boost/beast/http/error.hpp>

#include <limits>

namespace tarq::http::detail {

namespace bhttp = boost::beast::http;

namespace {

// The header object stores each field's name and value with 16-bit lengths (two bytes of which
// are its own separators): a longer field cannot be kept.
constexpr std::size_t kMaxFieldPart = std::numeric_limits<std::uint16_t>::max() - 2;

}  // namespace

void RequestParser::on_request_impl(bhttp::verb method, string_view method_str, string_view target,
                                    int version, error_code& ec) {
  if (method_str.size() > kMaxFieldPart || target.size() > kMaxFieldPart) {
    ec = bhttp::error::header_limit;
    return;
  }
  header_.target(target);
  if (method != bhttp::verb::unknown) {
    header_.method(method);
  } else {
    header_.method_string(method_str);
  }
  header_.version(static_cast<unsigned>(version));
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = bhttp::error::bad_version;  // never called for requests
}

void RequestParser::on_field_impl(bhttp::field name, string_view name_string, string_view value,
                                  error_code& ec) {
  if (name_string.size() > kMaxFieldPart || value.size() > kMaxFieldPart) {
    ec = bhttp::error::header_limit;
    return;
  }
  header_.insert(name, name_string, value);
}

void RequestParser::on_header_impl(error_code& ec) {
  // A transfer coding other than a final "chunked" leaves the body's length unknown: the request
  // cannot be read (RFC 9112 section 6.3).
  if (!chunked() && header_.find(bhttp::field::transfer_encoding) != header_.end()) {
    ec = bhttp::error::bad_transfer_encoding;
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      error_code&) {
  if (content_length) body_->reserve(static_cast<std::size_t>(*content_length));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  body_->append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  body_->append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace tarq::http::detail
