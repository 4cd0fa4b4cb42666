// The request checks made before the handler chain and the serialisation of answers.
#include "request_handling.h"

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>

#include "content.h"

namespace tarq::http::detail {

namespace bhttp = boost::beast::http;

namespace {

void AppendReason(int code, std::string& out) {
  std::string_view r = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
  if (r.empty() || r == "<unknown-status>") {
    out += "status code ";
    out += std::to_string(code);
  } else {
    out += r;
  }
}

// Fills the path and query from the request target; false when it is malformed.
bool ParseTarget(std::string_view method, std::string_view target, Exchange& s) {
  if (method == "CONNECT") return true;  // authority form: no path
  if (target == "*") {
    s.path = "*";
    return true;
  }
  std::string_view raw_path;
  if (!target.empty() && target[0] == '/') {
    std::size_t q = target.find('?');
    raw_path = target.substr(0, q);
    if (q != std::string_view::npos) s.raw_query.assign(target.substr(q + 1));
  } else {
    auto uri = boost::urls::parse_absolute_uri(target);
    if (!uri) return false;
    raw_path = uri->encoded_path();
    if (uri->has_query()) s.raw_query.assign(uri->encoded_query());
  }
  auto path = DecodePath(raw_path);
  if (!path) return false;
  s.path = std::move(*path);
  return true;
}

void AppendField(std::string_view name, std::string_view value, std::string& out) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

std::string_view PrepareRequest(const RequestParser& parser, Exchange& s) {
  const auto& h = parser.get();
  s.method.assign(h.method_string());
  const int version = static_cast<int>(h.version());
  std::string_view target = h.target();
  s.request_line.assign(s.method);
  s.request_line += ' ';
  s.request_line += target;
  s.request_line += " HTTP/";
  s.request_line += std::to_string(version / 10);
  s.request_line += '.';
  s.request_line += std::to_string(version % 10);
  s.request_headers = &h;
  if (version >= 11 && s.method != "CONNECT") {
    auto hosts = h.count(bhttp::field::host);
    if (hosts == 0) return "400 Bad Request: missing required Host header";
    if (hosts > 1) return "400 Bad Request: too many Host headers";
  }
  if (!ParseTarget(s.method, target, s)) return "400 Bad Request";
  return {};
}

bool ExpectsContinue(const RequestParser& parser) {
  auto expect = parser.get().find(bhttp::field::expect);
  return expect != parser.get().end() && EqualsIgnoreCase(expect->value(), "100-continue");
}

std::uint64_t AnswerBodySize(const Exchange& s) {
  if (!s.answer.file) return s.answer.body_out.size();
  std::uint64_t size = 0;
  for (const BodyPiece& p : s.answer.pieces) {
    size += p.length < 0 ? p.text.size() : static_cast<std::uint64_t>(p.length);
  }
  return size;
}

bool AnswerClosesConnection(const Exchange& s) {
  const std::string* connection = s.answer.headers.Find("Connection");
  return connection != nullptr && EqualsIgnoreCase(*connection, "close");
}

// The fields set by the handlers, in their order, then those the connection adds: "Date" unless
// a handler set it, "Content-Length" (always the true length, except that HEAD keeps what the
// handler said), and "Connection" where the connection closes or an HTTP/1.0 client keeps it.
void AppendAnswerHead(const Exchange& s, bool head, bool keep_alive, int version,
                      std::string& out) {
  out += "HTTP/1.1 ";
  out += std::to_string(s.answer.status);
  out += ' ';
  AppendReason(s.answer.status, out);
  out += "\r\n";

  const bool body_allowed = BodyAllowedForStatus(s.answer.status);
  const bool set_length = body_allowed && !head;
  bool has_date = false;
  bool has_length = false;
  bool has_connection = false;
  for (const ResponseHeaders::Field& f : s.answer.headers) {
    if (EqualsIgnoreCase(f.name, "Transfer-Encoding")) continue;
    if (EqualsIgnoreCase(f.name, "Content-Length")) {
      if (!body_allowed || set_length) continue;
      has_length = true;
    } else if (EqualsIgnoreCase(f.name, "Connection")) {
      if (!keep_alive) continue;
      has_connection = true;
    } else if (EqualsIgnoreCase(f.name, "Date")) {
      has_date = true;
    }
    AppendField(f.name, f.value, out);
  }
  if (!has_date) AppendField("Date", CurrentHttpDate(), out);
  const std::uint64_t size = AnswerBodySize(s);
  if (set_length || (body_allowed && !has_length && size > 0)) {
    AppendField("Content-Length", std::to_string(size), out);
  }
  if (!keep_alive) {
    AppendField("Connection", "close", out);
  } else if (version < 11 && !has_connection) {
    AppendField("Connection", "keep-alive", out);
  }
  out += "\r\n";
}

std::string PlainAnswer(int code, std::string_view text) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " ";
  AppendReason(code, out);
  out += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(text.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += text;
  return out;
}

}  // namespace tarq::http::detail
