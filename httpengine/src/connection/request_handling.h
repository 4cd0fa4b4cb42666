// From a parsed request to the bytes of its answer, apart from any connection: the request's
// fields in the exchange, the checks made before the handler chain, and the answer's status
// line and header fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange.h"
#include "request_parser.h"

namespace tarq::http::detail {

constexpr std::uint64_t kMaxBody = 16 * 1024 * 1024;      // bigger bodies are answered 413
constexpr std::uint32_t kHeaderLimit = (1 << 20) + 4096;  // request line and header fields

// Fills the request part of `s` from the parsed header. Gives "" when the request may go on, or
// the text of the 400 answer that refuses it.
std::string_view PrepareRequest(const RequestParser& parser, Exchange& s);

// True when the request asks for "100 Continue" before sending its body.
bool ExpectsContinue(const RequestParser& parser);

// The number of body bytes of the answer in `s` (text, or the file's pieces).
std::uint64_t AnswerBodySize(const Exchange& s);

// True when a handler asked to close the connection after the answer ("Connection: close").
bool AnswerClosesConnection(const Exchange& s);

// Appends the answer's status line and header fields to `out`. `head`: the request was HEAD;
// `keep_alive`: the connection stays open; `version`: the request's (11 for HTTP/1.1).
void AppendAnswerHead(const Exchange& s, bool head, bool keep_alive, int version, std::string& out);

// A complete plain-text answer written outside the handler chain (malformed requests); the
// connection is closed after it.
std::string PlainAnswer(int code, std::string_view text);

}  // namespace tarq::http::detail
