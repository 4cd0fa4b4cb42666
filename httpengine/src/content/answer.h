// An answer being built by the handlers: its status, its header fields and its body, text in
// memory or stretches of an open file. The connection writes it once the handler chain ends.
// "Written" once a body is set or a handler says so: from then on the status and the header
// fields no longer change, and later bodies are appended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "response_headers.h"

namespace tarq::http::detail {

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

struct Answer {
  int status = 200;
  bool written = false;
  ResponseHeaders headers;
  std::string body_out;
  // When set, the body is `pieces` (text and stretches of `file`) instead of `body_out`.
  std::shared_ptr<OpenFile> file;
  std::vector<BodyPiece> pieces;

  bool operator==(const Answer&) const = default;
};

bool BodyAllowedForStatus(int status);
// Changes the status while the answer is not written; throws std::invalid_argument for a status
// outside 100 to 999.
void SetStatus(Answer& a, int status);
// Sets a header unless the answer is written; the name is canonicalised.
void SetResponseHeader(Answer& a, std::string_view name, std::string_view value);
// Sets Content-Type when the answer has none yet.
void SetContentTypeIfAbsent(Answer& a, std::string_view type);
void WriteBody(Answer& a, std::string_view data);

}  // namespace tarq::http::detail
