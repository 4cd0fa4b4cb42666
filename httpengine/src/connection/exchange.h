// One request on a connection and its answer: what the connection reads into it, and writes out
// of it. The engine that answers keeps what it finds for a request (its route, its handlers)
// in a type of its own made from this one, and makes each connection's (RequestHandler).
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>

#include "content.h"

namespace tarq::http::detail {

struct Exchange {
  Exchange() = default;
  Exchange(Exchange&&) = default;
  Exchange& operator=(Exchange&&) = default;
  virtual ~Exchange() = default;

  // The request.
  std::string method;
  std::string path;
  std::string raw_query;
  std::string body;
  std::string client_ip;
  std::string remote_addr;   // ip:port
  std::string request_line;  // "GET /x?y HTTP/1.1", for fault reports
  const boost::beast::http::fields* request_headers = nullptr;
  bool body_too_large = false;  // the body was not read: answer 413
  bool broken = false;          // the connection is broken: write nothing, close

  // The answer.
  Answer answer;

  // Makes it that of a new request, keeping the memory of the body buffers and of short texts.
  // A type made from this one resets its own part too.
  virtual void Reset();

  // Field by field; texts by their contents, not their memory.
  bool operator==(const Exchange&) const = default;
};

}  // namespace tarq::http::detail
