// The state behind a Context: the request, the chain and the answer being built.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "response_headers.h"
#include "route_tree.h"
#include "tarq/http/context.h"

namespace tarq::http::detail {

struct EngineState;

// An open file whose pieces an answer sends.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile();
  // Reads up to `size` bytes at `offset`; gives the number read, 0 at the end, -1 on failure.
  std::int64_t ReadAt(char* out, std::size_t size, std::int64_t offset) const;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// A piece of an answer's body: text, or a stretch of the answer's file.
struct BodyPiece {
  std::string text;
  std::int64_t offset = 0;
  std::int64_t length = -1;  // -1: the piece is `text`

  bool operator==(const BodyPiece&) const = default;
};

constexpr int kRouteNotSought = -2;
constexpr std::size_t kAbortIndex = std::numeric_limits<std::size_t>::max() / 2;

struct ContextState {
  const EngineState* engine = nullptr;

  // The request.
  std::string method;
  std::string path;
  std::string raw_query;
  std::string body;
  std::string client_ip;
  std::string remote_addr;  // ip:port
  std::string full_path;
  std::string request_line;  // "GET /x?y HTTP/1.1", for fault reports
  const boost::beast::http::fields* request_headers = nullptr;
  Params params;
  bool body_too_large = false;  // the body was not read: answer 413
  int route = kRouteNotSought;  // the matching route once sought, or -1 for none

  // The chain.
  std::vector<const HandlerFunc*> chain;
  std::size_t index = static_cast<std::size_t>(-1);

  // The answer.
  int status = 200;
  bool written = false;
  ResponseHeaders headers;
  std::string body_out;
  // When set, the body is `pieces` (text and stretches of `file`) instead of `body_out`.
  std::shared_ptr<OpenFile> file;
  std::vector<BodyPiece> pieces;
  bool broken = false;  // the connection is broken: write nothing, close
  std::vector<std::string> errors;

  // Makes the state that of a new request, keeping the memory of the body buffers, of short
  // texts and of the lists.
  void Reset();

  // Field by field; lists and texts by their contents, not their memory.
  bool operator==(const ContextState&) const = default;
};

// Gives the engine's own code access to what Context hides.
class ContextAccess {
 public:
  static Context Make(ContextState* s) { return Context(s); }
  static ContextState& State(Context& c) { return *c.s_; }
  static const ContextState& State(const Context& c) { return *c.s_; }
};

bool BodyAllowedForStatus(int status);
// Changes the status while the answer is not written.
void SetStatus(ContextState& s, int status);
// Sets a header unless the answer is written; the name is canonicalised.
void SetResponseHeader(ContextState& s, std::string_view name, std::string_view value);
// Sets Content-Type when the answer has none yet.
void SetContentTypeIfAbsent(ContextState& s, std::string_view type);
void WriteBody(ContextState& s, std::string_view data);

}  // namespace tarq::http::detail
