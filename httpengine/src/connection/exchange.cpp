// A request's exchange made that of the next request on a kept-alive connection.
#include "exchange.h"

#include "kept_memory.h"

namespace tarq::http::detail {
namespace {

// The texts a connection keeps for its next request when they are short.
constexpr std::string Exchange::*kKeptTexts[] = {&Exchange::method,      &Exchange::path,
                                                 &Exchange::raw_query,   &Exchange::client_ip,
                                                 &Exchange::remote_addr, &Exchange::request_line};

}  // namespace

// A new exchange takes every field's default; only the buffers kept for their memory come back
// into it, emptied. A field added later starts each request afresh without being named here.
void Exchange::Reset() {
  Exchange next;
  for (std::string Exchange::*text : kKeptTexts) next.*text = EmptyText(this->*text);
  body.clear();  // kept whole: the connection decides when it is too big to keep
  next.body = std::move(body);
  answer.body_out.clear();
  next.answer.body_out = std::move(answer.body_out);
  answer.headers.Clear();
  next.answer.headers = std::move(answer.headers);
  next.answer.pieces = Emptied(answer.pieces);
  Exchange::operator=(std::move(next));
}

}  // namespace tarq::http::detail
