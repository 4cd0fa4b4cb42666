// The request parser's callbacks: what the parser found goes into the header object and the body
// string; limits and transfer codings are judged here.
#include "request_parser.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <limits>

#include "content.h"

namespace tarq::http::detail {

namespace bhttp = boost::beast::http;

namespace {

// The header object stores each field's name and value with 16-bit lengths (two bytes of which
// are its own separators): a longer field cannot be kept.
constexpr std::size_t kMaxFieldPart = std::numeric_limits<std::uint16_t>::max() - 2;

// What the header object takes for a field beside its name and value.
constexpr std::size_t kFieldOverhead = 64;

// True when the Transfer-Encoding fields of `h`, all taken as one list, name exactly one coding,
// "chunked". Empty list elements count for nothing (RFC 9110 section 5.6.1).
bool OnlyChunked(const bhttp::request_header<>& h) {
  std::size_t codings = 0;
  bool chunked = false;
  for (const auto& field : h) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    std::string_view list = field.value();
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      ++codings;
      chunked = EqualsIgnoreCase(item, "chunked");
    }
  }
  return codings == 1 && chunked;
}

}  // namespace

RequestParser::error_code RequestParser::Take(boost::beast::flat_buffer& buffer) {
  const bool had_header = is_header_done();
  while (!is_done()) {
    if (buffer.size() == 0) return bhttp::error::need_more;
    error_code ec;
    const std::size_t used = put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == bhttp::error::need_more || (!ec && used == 0)) {
      const std::string_view pending(static_cast<const char*>(buffer.data().data()), buffer.size());
      if (HoldsTooMuch(pending)) return bhttp::error::buffer_overflow;
      return bhttp::error::need_more;
    }
    if (ec) return ec;
    if (!had_header && is_header_done()) return {};
  }
  return {};
}

// Between chunks the parser waits for a whole chunk-size line (after the line end of the chunk
// before), and after the last chunk's line for the whole trailer; body data it never holds back.
// The header is limited by the parser itself.
bool RequestParser::HoldsTooMuch(std::string_view pending) const {
  if (!awaiting_chunk_line_) return false;
  const std::size_t from = pending.substr(0, 2) == "\r\n" ? 2 : 0;
  const std::size_t eol = pending.find("\r\n", from);
  if (eol == std::string_view::npos) return pending.size() - from > kChunkLineLimit;
  // The line is whole, so it is the last chunk's: the parser waits for the trailer's end.
  return eol - from > kChunkLineLimit || pending.size() - (eol + 2) > kTrailerLimit;
}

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
  if (name_string.size() > kMaxFieldPart || value.size() > kMaxFieldPart ||
      !TakeMemory(kFieldOverhead + name_string.size() + value.size())) {
    ec = bhttp::error::header_limit;
    return;
  }
  header_.insert(name, name_string, value);
}

void RequestParser::on_header_impl(error_code& ec) {
  // A transfer coding other than a final "chunked" leaves the body's length unknown (RFC 9112
  // section 6.3), and no other coding is understood: only a single "chunked" is read.
  if (header_.find(bhttp::field::transfer_encoding) != header_.end() && !OnlyChunked(header_)) {
    ec = bhttp::error::bad_transfer_encoding;
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      error_code&) {
  declared_ = content_length.value_or(0);
  awaiting_chunk_line_ = chunked();
}

bool RequestParser::TakeMemory(std::size_t bytes) {
  if (account_ == nullptr || account_->Take(bytes)) return true;
  refused_memory_ = true;
  return false;
}

bool RequestParser::Append(string_view data) {
  const std::size_t need = body_->size() + data.size();
  if (need > body_->capacity()) {
    const std::size_t old_heap = HeapBytes(*body_);
    std::size_t grown = std::max(need, 2 * body_->capacity());
    if (declared_ >= need && grown > declared_) grown = static_cast<std::size_t>(declared_);
    // The new storage is taken before the old one is freed: both count while the bytes move.
    if (!TakeMemory(grown)) return false;
    {
      // A new string takes the capacity asked (growing one in place may double past it).
      std::string bigger;
      bigger.reserve(grown);
      bigger.append(*body_);
      body_->swap(bigger);
    }
    if (account_ != nullptr) account_->Give(old_heap);
  }
  body_->append(data.data(), data.size());
  return true;
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  if (!Append(body)) {
    ec = bhttp::error::body_limit;
    return 0;
  }
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, string_view, error_code&) {
  awaiting_chunk_line_ = size == 0;  // after the last chunk's line only the trailer is left
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t remain, string_view body,
                                              error_code& ec) {
  if (!Append(body)) {
    ec = bhttp::error::body_limit;
    return 0;
  }
  if (remain == body.size()) awaiting_chunk_line_ = true;  // the chunk's data ends here
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace tarq::http::detail
