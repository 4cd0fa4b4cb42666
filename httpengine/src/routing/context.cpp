// The request context handed to handlers: parameters, headers, the answer being built, errors,
// and the open file a static answer streams from.
#ifdef _WIN32
#include "files_win32.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "context_state.h"
#include "engine_state.h"
#include "page_template.h"
#include "tarq/http/context.h"
#include "tarq/path.h"
#include "text_util.h"

namespace tarq::http {

using detail::ContextState;

namespace detail {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

std::int64_t OpenFile::ReadAt(char* out, std::size_t size, std::int64_t offset) const {
#ifdef _WIN32
  return detail::pread(fd, out, size, offset);
#else
  return ::pread(fd, out, size, static_cast<off_t>(offset));
#endif
}

namespace {

constexpr std::size_t kKeptText = 1024;  // request texts longer than this are freed afterwards

// The texts a connection keeps for its next request when they are short.
constexpr std::string ContextState::*kKeptTexts[] = {
    &ContextState::method,      &ContextState::path,        &ContextState::raw_query,
    &ContextState::client_ip,   &ContextState::remote_addr, &ContextState::full_path,
    &ContextState::request_line};

// `s` emptied, its memory kept unless it grew past kKeptText.
std::string EmptyText(std::string& s) {
  if (s.capacity() > kKeptText) {
    std::string().swap(s);
    return {};
  }
  s.clear();
  return std::move(s);
}

// `v` emptied, its memory kept.
template <typename T>
std::vector<T> Emptied(std::vector<T>& v) {
  v.clear();
  return std::move(v);
}

}  // namespace

// A new state takes every field's default; only the buffers kept for their memory come back
// into it, emptied. A field added later starts each request afresh without being named here.
void ContextState::Reset() {
  ContextState next;
  for (std::string ContextState::*text : kKeptTexts) next.*text = EmptyText(this->*text);
  body.clear();  // kept whole: the connection decides when it is too big to keep
  next.body = std::move(body);
  body_out.clear();
  next.body_out = std::move(body_out);
  headers.Clear();
  next.headers = std::move(headers);
  next.params = Emptied(params);
  next.chain = Emptied(chain);
  next.pieces = Emptied(pieces);
  next.errors = Emptied(errors);
  *this = std::move(next);
}

bool BodyAllowedForStatus(int status) {
  return !((status >= 100 && status <= 199) || status == 204 || status == 304);
}

void SetStatus(ContextState& s, int status) {
  if (status < 100 || status > 999) {
    throw std::invalid_argument("invalid status code " + std::to_string(status));
  }
  if (!s.written) s.status = status;
}

void SetResponseHeader(ContextState& s, std::string_view name, std::string_view value) {
  if (s.written || !IsToken(name)) return;  // such a header could not be written: dropped
  std::string clean;
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    clean.assign(value);
    for (char& c : clean) {
      if (c == '\r' || c == '\n') c = ' ';  // no header injection
    }
    value = clean;
  }
  if (IsCanonicalHeaderKey(name)) return s.headers.Set(name, value);
  s.headers.Set(CanonicalHeaderKey(name), value);
}

void SetContentTypeIfAbsent(ContextState& s, std::string_view type) {
  if (s.written) return;
  if (!s.headers.Has("Content-Type")) s.headers.Set("Content-Type", type);
}

void WriteBody(ContextState& s, std::string_view data) {
  s.written = true;
  if (s.file) {
    s.pieces.push_back(BodyPiece{std::string(data), 0, -1});
  } else {
    s.body_out.append(data);
  }
}

}  // namespace detail

namespace {

void Render(ContextState& s, int status, std::string_view content_type, std::string_view body) {
  detail::SetStatus(s, status);
  detail::SetContentTypeIfAbsent(s, content_type);
  if (!detail::BodyAllowedForStatus(status)) {
    s.written = true;
    return;
  }
  detail::WriteBody(s, body);
}

}  // namespace

Context::Context(ContextState* state) : s_(state) {}
Context::~Context() = default;

const std::string& Context::Method() const { return s_->method; }
const std::string& Context::Path() const { return s_->path; }
const std::string& Context::RawQuery() const { return s_->raw_query; }

std::string Context::Param(std::string_view name) const {
  for (const auto& [k, v] : s_->params) {
    if (k == name) return v;
  }
  return "";
}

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
  detail::SetResponseHeader(*s_, name, value);
}

std::string Context::ResponseHeader(std::string_view name) const {
  const std::string* value = s_->headers.Find(name);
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

void Context::Status(int status) { detail::SetStatus(*s_, status); }
int Context::StatusCode() const { return s_->status; }
bool Context::Written() const { return s_->written; }

void Context::HTML(int status, std::string_view name) {
  detail::SetStatus(*s_, status);
  if (!detail::BodyAllowedForStatus(status)) {
    detail::SetContentTypeIfAbsent(*s_, "text/html; charset=utf-8");
    s_->written = true;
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
  detail::SetContentTypeIfAbsent(*s_, "text/html; charset=utf-8");
  detail::WriteBody(*s_, page);
}

void Context::Next() {
  ++s_->index;
  while (s_->index < s_->chain.size()) {
    (*s_->chain[s_->index])(*this);
    ++s_->index;
  }
}

void Context::Abort() { s_->index = detail::kAbortIndex; }
bool Context::IsAborted() const { return s_->index >= detail::kAbortIndex; }

void Context::AbortWithStatus(int status) {
  detail::SetStatus(*s_, status);
  s_->written = true;
  Abort();
}

void Context::AddError(std::string text) { s_->errors.push_back(std::move(text)); }
const std::vector<std::string>& Context::Errors() const { return s_->errors; }

}  // namespace tarq::http
