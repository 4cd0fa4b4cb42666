// The request context handed to handlers: parameters, headers, the answer being built, errors,
// and the open file a static answer streams from.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "content.h"
#include "context_state.h"
#include "engine_state.h"
#include "kept_memory.h"
#include "tarq/http/context.h"
#include "tarq/path.h"

namespace tarq::http {

using detail::ContextState;

namespace detail {

namespace {

// The texts of the engine's part kept for the next request when they are short.
constexpr std::string RouteState::*kKeptTexts[] = {&RouteState::full_path};

}  // namespace

// A new state takes every field's default; only the buffers kept for their memory come back
// into it, emptied. A field added later starts each request afresh without being named here.
void ContextState::Reset() {
  // The exchange half resets itself here; the lines below deal with the RouteState half only.
  Exchange::Reset();
  RouteState next;
  for (std::string RouteState::*text : kKeptTexts) next.*text = EmptyText(this->*text);
  next.params = Emptied(params);
  next.chain = Emptied(chain);
  next.errors = Emptied(errors);
  // The qualified call assigns only the RouteState base, so the Exchange part is left as its own
  // Reset made it. Afterwards engine is null and route is kRouteNotSought until the next request
  // is looked up and dispatched.
  RouteState::operator=(std::move(next));
}

}  // namespace detail

namespace {

// A Content-Type already set, for instance by an earlier SetHeader, wins over the one passed in.
// For a status that allows no body the text is dropped, yet the answer still counts as written.
void Render(ContextState& s, int status, std::string_view content_type, std::string_view body) {
  detail::SetStatus(s.answer, status);
  detail::SetContentTypeIfAbsent(s.answer, content_type);
  if (!detail::BodyAllowedForStatus(status)) {
    s.answer.written = true;
    return;
  }
  detail::WriteBody(s.answer, body);
}

}  // namespace

Context::Context(ContextState* state) : s_(state) {}
Context::~Context() = default;

// These references point into the state, which is reset for the next request; code that needs the
// text later must copy it.
const std::string& Context::Method() const { return s_->method; }
const std::string& Context::Path() const { return s_->path; }
const std::string& Context::RawQuery() const { return s_->raw_query; }

// The first match wins. A missing parameter and an empty one both come back as ""; the linear
// search suits the few parameters of a route.
std::string Context::Param(std::string_view name) const {
  for (const auto& [k, v] : s_->params) {
    if (k == name) return v;
  }
  return "";
}

// Missing and empty values look the same here; GetQuery tells them apart by returning nullopt for
// the missing one.
std::string Context::Query(std::string_view name) const {
  return GetQuery(name).value_or(std::string());
}

std::optional<std::string> Context::GetQuery(std::string_view name) const {
  return detail::QueryValue(s_->raw_query, name);
}

const std::string& Context::Body() const { return s_->body; }

std::string Context::Header(std::string_view name) const {
  if (!s_->request_headers) return "";
  auto it = s_->request_headers->find(name);
  if (it == s_->request_headers->end()) return "";
  return std::string(it->value());
}

std::string Context::ClientIP() const { return s_->client_ip; }
const std::string& Context::FullPath() const { return s_->full_path; }

void Context::SetHeader(std::string_view name, std::string_view value) {
  detail::SetResponseHeader(s_->answer, name, value);
}

std::string Context::ResponseHeader(std::string_view name) const {
  const std::string* value = s_->answer.headers.Find(name);
  return value != nullptr ? *value : std::string();
}

void Context::JSON(int status, std::string_view body) {
  Render(*s_, status, "application/json; charset=utf-8", body);
}

void Context::Data(int status, std::string_view content_type, std::string_view body) {
  Render(*s_, status, content_type, body);
}

void Context::String(int status, std::string_view body) {
  Render(*s_, status, "text/plain; charset=utf-8", body);
}

// Leaves `written` alone. On a path without a route, middleware that only calls Status(403)
// therefore gets an answer without the 404 text, because Dispatch adds that text only while the
// status is still 404.
void Context::Status(int status) { detail::SetStatus(s_->answer, status); }
int Context::StatusCode() const { return s_->answer.status; }
bool Context::Written() const { return s_->answer.written; }

// The template file is opened and read again on each call, so an edited page shows without a
// restart. The Content-Type is set only once the page has been rendered, so a failure that throws
// leaves no HTML type behind.
void Context::HTML(int status, std::string_view name) {
  detail::SetStatus(s_->answer, status);
  // Checked before the template lookup, so a status without a body never throws over an unknown
  // template name.
  if (!detail::BodyAllowedForStatus(status)) {
    detail::SetContentTypeIfAbsent(s_->answer, "text/html; charset=utf-8");
    s_->answer.written = true;
    return;
  }
  if (!s_->engine) throw std::logic_error("no engine");
  auto it = s_->engine->templates.find(name);
  if (it == s_->engine->templates.end()) {
    throw std::runtime_error("page template \"" + std::string(name) + "\" is not loaded");
  }
  std::ifstream in(PathFromUtf8(it->second), std::ios::binary);
  if (!in) {
    throw std::runtime_error("open " + it->second + ": " + detail::ErrnoText(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("read " + it->second + ": read error");
  std::string page = detail::RenderPage(text.str(), it->first);
  detail::SetContentTypeIfAbsent(s_->answer, "text/html; charset=utf-8");
  detail::WriteBody(s_->answer, page);
}

// RunChain starts index at the largest size_t, so this increment wraps it to 0. With three
// handlers where the first calls Next, the inner call runs 1 and 2 and stops at 3; back in the
// outer loop index becomes 4 and the loop ends, so no handler runs twice. A handler that returns
// without calling Next doesn't stop the chain: the loop moves on to the following one.
void Context::Next() {
  ++s_->index;
  while (s_->index < s_->chain.size()) {
    (*s_->chain[s_->index])(*this);
    ++s_->index;
  }
}

// Only handlers not yet started are skipped; the current one, and those waiting in Next, run to
// their end. The value is half the size_t range, so the increments made while nested Next calls
// return neither wrap to 0 nor drop below the threshold that IsAborted tests.
void Context::Abort() { s_->index = detail::kAbortIndex; }
bool Context::IsAborted() const { return s_->index >= detail::kAbortIndex; }

void Context::AbortWithStatus(int status) {
  detail::SetStatus(s_->answer, status);
  // Keeps Dispatch from adding its own text when the status given is 404.
  s_->answer.written = true;
  Abort();
}

// Recording an error neither stops the chain nor changes the status; Logger prints the texts after
// the request's line.
void Context::AddError(std::string text) { s_->errors.push_back(std::move(text)); }
const std::vector<std::string>& Context::Errors() const { return s_->errors; }

}  // namespace tarq::http
