// The request context handed to every handler of the HTTP engine: the request as read, the
// answer being built, and the handler chain (middleware, then the route's handler).
//
// Answers are built in memory and written when the chain has finished. An answer is
// "written" once a body was set (JSON, Data, String, HTML, or a file of a static route) or
// AbortWithStatus was called: from then on its status and headers no longer change, and later
// bodies are appended. An answer that no handler writes is sent with its status (200 unless set)
// and an empty body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::http {

namespace detail {
struct ContextState;
class ContextAccess;
}  // namespace detail

// Thrown (by a handler, or met by one) when the client's connection is broken. The recovery
// middleware then writes no status: the connection is closed without an answer.
class BrokenConnection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Context {
 public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- The request ---
  const std::string& Method() const;    // "GET", "OPTIONS", ...
  const std::string& Path() const;      // the decoded path
  const std::string& RawQuery() const;  // the query as sent, without "?"
  // A path parameter (":numcli", "*filepath"), decoded; "" when the route has none of that name.
  std::string Param(std::string_view name) const;
  // The first value of a query parameter, decoded ("+" is a blank); "" when absent.
  std::string Query(std::string_view name) const;
  std::optional<std::string> GetQuery(std::string_view name) const;
  const std::string& Body() const;  // the whole request body
  // The first value of a request header (names match without regard to case); "" when absent.
  std::string Header(std::string_view name) const;
  std::string ClientIP() const;         // the peer's address, without the port
  const std::string& FullPath() const;  // the matched route's pattern; "" when none matched

  // --- The answer ---
  // Sets a header of the answer, replacing any earlier value (ignored once the answer is written).
  void SetHeader(std::string_view name, std::string_view value);
  std::string ResponseHeader(std::string_view name) const;
  // Answers `body`, already serialised, with Content-Type "application/json; charset=utf-8".
  void JSON(int status, std::string_view body);
  void Data(int status, std::string_view content_type, std::string_view body);
  void String(int status, std::string_view body);  // text/plain; charset=utf-8
  // Sets the status without writing a body.
  void Status(int status);
  int StatusCode() const;
  bool Written() const;
  // Renders the page template loaded under `name` (Engine::LoadHTMLFile), read and parsed afresh
  // now, as "text/html; charset=utf-8". A missing or invalid page throws (the recovery middleware
  // then answers 500 with an empty body).
  void HTML(int status, std::string_view name);

  // --- The chain ---
  void Next();   // runs the rest of the chain, then returns here
  void Abort();  // no further handler of the chain runs after the current ones return
  bool IsAborted() const;
  void AbortWithStatus(int status);  // Status, the answer written with no body, and Abort
  // Records an error text; the request log shows it at the end of the request's line.
  void AddError(std::string text);
  const std::vector<std::string>& Errors() const;

 private:
  friend class detail::ContextAccess;
  explicit Context(detail::ContextState* state);
  detail::ContextState* s_;
};

using HandlerFunc = std::function<void(Context&)>;

}  // namespace tarq::http
