// An answer being built (see answer.h), and the open file a static answer streams from.
#include "answer.h"

#ifdef _WIN32
#include "files_win32.h"
#else
#include <unistd.h>
#endif

#include <stdexcept>

#include "text_util.h"

namespace tarq::http::detail {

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

bool BodyAllowedForStatus(int status) {
  return !((status >= 100 && status <= 199) || status == 204 || status == 304);
}

void SetStatus(Answer& a, int status) {
  if (status < 100 || status > 999) {
    throw std::invalid_argument("invalid status code " + std::to_string(status));
  }
  if (!a.written) a.status = status;
}

void SetResponseHeader(Answer& a, std::string_view name, std::string_view value) {
  if (a.written || !IsToken(name)) return;  // such a header could not be written: dropped
  std::string clean;
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    clean.assign(value);
    for (char& c : clean) {
      if (c == '\r' || c == '\n') c = ' ';  // no header injection
    }
    value = clean;
  }
  if (IsCanonicalHeaderKey(name)) return a.headers.Set(name, value);
  a.headers.Set(CanonicalHeaderKey(name), value);
}

void SetContentTypeIfAbsent(Answer& a, std::string_view type) {
  if (a.written) return;
  if (!a.headers.Has("Content-Type")) a.headers.Set("Content-Type", type);
}

void WriteBody(Answer& a, std::string_view data) {
  a.written = true;
  if (a.file) {
    a.pieces.push_back(BodyPiece{std::string(data), 0, -1});
  } else {
    a.body_out.append(data);
  }
}

}  // namespace tarq::http::detail
