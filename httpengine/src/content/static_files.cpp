// Static folders: files with their content type, dates, conditional requests and byte ranges;
// folders by their index.html or a listing page; redirects that keep paths canonical.
#ifdef _WIN32
#include "files_win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "byte_range.h"
#include "content.h"
#include "content_type.h"
#include "device_names.h"
#include "text_util.h"
#include "time_text.h"

namespace tarq::http::detail {
#ifndef _WIN32
namespace {
int FileStat(int fd, struct stat* st) { return ::fstat(fd, st); }
}  // namespace
#endif

namespace {

enum class Cond { kNone, kTrue, kFalse };

// The request and the answer being built.
struct Exchange {
  const StaticRequest& request;
  Answer& answer;
};

std::string RequestHeader(const Exchange& s, std::string_view name) {
  if (!s.request.headers) return "";
  auto it = s.request.headers->find(name);
  return it == s.request.headers->end() ? std::string() : std::string(it->value());
}

std::string ResponseHeaderOf(const Exchange& s, std::string_view name) {
  const std::string* value = s.answer.headers.Find(name);
  return value != nullptr ? *value : std::string();
}

bool IsGetOrHead(const Exchange& s) {
  return s.request.method == "GET" || s.request.method == "HEAD";
}

std::string Base(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  std::size_t slash = p.find_last_of('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// A redirect to a relative Location, the query kept, no body.
void LocalRedirect(Exchange& s, std::string new_path) {
  if (!s.request.raw_query.empty()) {
    new_path += '?';
    new_path += s.request.raw_query;
  }
  SetResponseHeader(s.answer, "Location", new_path);
  SetStatus(s.answer, 301);
  s.answer.written = true;
}

// A plain-text error answer that no client may sniff as another type.
void HttpError(Exchange& s, int code, std::string_view text) {
  s.answer.headers.Erase("Content-Length");
  SetResponseHeader(s.answer, "Content-Type", "text/plain; charset=utf-8");
  SetResponseHeader(s.answer, "X-Content-Type-Options", "nosniff");
  SetStatus(s.answer, code);
  WriteBody(s.answer, std::string(text) + "\n");
}

void OpenErrorAnswer(Exchange& s, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    HttpError(s, 404, "404 page not found");
  } else if (err == EACCES || err == EPERM) {
    HttpError(s, 403, "403 Forbidden");
  } else {
    HttpError(s, 500, "500 Internal Server Error");
  }
}

void SetLastModified(Exchange& s, std::time_t mtime) {
  if (mtime != 0) SetResponseHeader(s.answer, "Last-Modified", FormatHttpDate(mtime));
}

void WriteNotModified(Exchange& s) {
  s.answer.headers.Erase("Content-Type");
  s.answer.headers.Erase("Content-Length");
  s.answer.headers.Erase("Content-Encoding");
  if (!ResponseHeaderOf(s, "Etag").empty()) s.answer.headers.Erase("Last-Modified");
  SetStatus(s.answer, 304);
  s.answer.written = true;
}

std::string_view TrimOws(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// An entity tag at the start of `s`, and what follows it; an empty tag when there is none.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = TrimOws(s);
  std::size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (std::size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80) continue;
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    return {};
  }
  return {};
}

bool StrongMatch(std::string_view a, std::string_view b) {
  return a == b && !a.empty() && a[0] == '"';
}

bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) == "W/") a.remove_prefix(2);
  if (b.substr(0, 2) == "W/") b.remove_prefix(2);
  return a == b;
}

// Whether the list of entity tags `list` ("*" or tags separated by commas) names `etag` by
// `match`. A malformed tag ends the walk without a match.
template <typename Match>
bool ListNames(std::string_view list, std::string_view etag, Match match) {
  while (true) {
    list = TrimOws(list);
    if (list.empty()) return false;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return true;
    auto [tag, rest] = ScanETag(list);
    if (tag.empty()) return false;
    if (match(tag, etag)) return true;
    list = rest;
  }
}

Cond CheckIfMatch(const Exchange& s) {
  std::string im = RequestHeader(s, "If-Match");
  if (im.empty()) return Cond::kNone;
  return ListNames(im, ResponseHeaderOf(s, "Etag"), StrongMatch) ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfNoneMatch(const Exchange& s) {
  std::string inm = RequestHeader(s, "If-None-Match");
  if (inm.empty()) return Cond::kNone;
  return ListNames(inm, ResponseHeaderOf(s, "Etag"), WeakMatch) ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfUnmodifiedSince(const Exchange& s, std::time_t mtime) {
  std::string ius = RequestHeader(s, "If-Unmodified-Since");
  if (ius.empty() || mtime == 0) return Cond::kNone;
  auto t = ParseHttpDate(ius);
  if (!t) return Cond::kNone;
  return mtime <= *t ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfModifiedSince(const Exchange& s, std::time_t mtime) {
  if (!IsGetOrHead(s)) return Cond::kNone;
  std::string ims = RequestHeader(s, "If-Modified-Since");
  if (ims.empty() || mtime == 0) return Cond::kNone;
  auto t = ParseHttpDate(ims);
  if (!t) return Cond::kNone;
  return mtime <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(const Exchange& s, std::time_t mtime) {
  if (!IsGetOrHead(s)) return Cond::kNone;
  std::string ir = RequestHeader(s, "If-Range");
  if (ir.empty()) return Cond::kNone;
  auto [tag, rest] = ScanETag(ir);
  if (!tag.empty()) {
    return StrongMatch(tag, ResponseHeaderOf(s, "Etag")) ? Cond::kTrue : Cond::kFalse;
  }
  if (mtime == 0) return Cond::kFalse;
  auto t = ParseHttpDate(ir);
  if (!t) return Cond::kFalse;
  return *t == mtime ? Cond::kTrue : Cond::kFalse;
}

// Conditional requests (RFC 7232 section 6). True when the answer is complete; otherwise
// `range` gets the Range header to honour.
bool CheckPreconditions(Exchange& s, std::time_t mtime, std::string* range) {
  Cond ch = CheckIfMatch(s);
  if (ch == Cond::kNone) ch = CheckIfUnmodifiedSince(s, mtime);
  if (ch == Cond::kFalse) {
    SetStatus(s.answer, 412);
    s.answer.written = true;
    return true;
  }
  switch (CheckIfNoneMatch(s)) {
    case Cond::kFalse:
      if (IsGetOrHead(s)) {
        WriteNotModified(s);
      } else {
        SetStatus(s.answer, 412);
        s.answer.written = true;
      }
      return true;
    case Cond::kNone:
      if (CheckIfModifiedSince(s, mtime) == Cond::kFalse) {
        WriteNotModified(s);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  *range = RequestHeader(s, "Range");
  if (!range->empty() && CheckIfRange(s, mtime) == Cond::kFalse) range->clear();
  return false;
}

std::string RandomBoundary() {
  std::random_device rd;
  std::string out;
  static constexpr char kHexLower[] = "0123456789abcdef";
  for (int i = 0; i < 30; ++i) {
    unsigned b = rd() & 0xFF;
    out.push_back(kHexLower[b >> 4]);
    out.push_back(kHexLower[b & 15]);
  }
  return out;
}

void ServeContent(Exchange& s, const std::string& name, std::time_t mtime, std::int64_t size,
                  std::shared_ptr<OpenFile> file) {
  SetLastModified(s, mtime);
  std::string range_header;
  if (CheckPreconditions(s, mtime, &range_header)) return;

  std::string ctype = ResponseHeaderOf(s, "Content-Type");
  if (!s.answer.headers.Has("Content-Type")) {
    ctype = ContentTypeByExtension(name);
    if (ctype.empty()) {
      std::string head(512, '\0');
      const auto n = pread(file->fd, head.data(), head.size(), 0);
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      ctype = DetectContentType(head);
    }
    SetResponseHeader(s.answer, "Content-Type", ctype);
  }

  std::vector<ByteRange> ranges;
  switch (ParseRange(range_header, size, &ranges)) {
    case RangeParse::kOk:
      break;
    case RangeParse::kNoOverlap:
      if (size == 0) {
        ranges.clear();  // a range on an empty file: answer the whole (empty) file
        break;
      }
      SetResponseHeader(s.answer, "Content-Range", "bytes */" + std::to_string(size));
      HttpError(s, 416, "invalid range: failed to overlap");
      return;
    case RangeParse::kInvalid:
      HttpError(s, 416, "invalid range");
      return;
  }
  std::int64_t total = 0;
  for (const ByteRange& r : ranges) total += r.length;
  if (total > size) ranges.clear();  // more than the whole file: ignore the ranges

  int code = 200;
  std::vector<BodyPiece> pieces;
  std::int64_t send_size = size;
  if (ranges.size() == 1) {
    const ByteRange& r = ranges[0];
    pieces.push_back(BodyPiece{{}, r.start, r.length});
    send_size = r.length;
    code = 206;
    SetResponseHeader(s.answer, "Content-Range", r.ContentRange(size));
  } else if (ranges.size() > 1) {
    std::string boundary = RandomBoundary();
    send_size = 0;
    bool first = true;
    for (const ByteRange& r : ranges) {
      std::string head = (first ? "--" : "\r\n--") + boundary + "\r\n" +
                         "Content-Range: " + r.ContentRange(size) + "\r\n" +
                         "Content-Type: " + ctype + "\r\n\r\n";
      first = false;
      send_size += static_cast<std::int64_t>(head.size()) + r.length;
      pieces.push_back(BodyPiece{std::move(head), 0, -1});
      pieces.push_back(BodyPiece{{}, r.start, r.length});
    }
    std::string tail = "\r\n--" + boundary + "--\r\n";
    send_size += static_cast<std::int64_t>(tail.size());
    pieces.push_back(BodyPiece{std::move(tail), 0, -1});
    code = 206;
    SetResponseHeader(s.answer, "Content-Type", "multipart/byteranges; boundary=" + boundary);
  } else {
    pieces.push_back(BodyPiece{{}, 0, size});
  }
  SetResponseHeader(s.answer, "Accept-Ranges", "bytes");
  if (!s.answer.headers.Has("Content-Encoding")) {
    SetResponseHeader(s.answer, "Content-Length", std::to_string(send_size));
  }
  SetStatus(s.answer, code);
  s.answer.file = std::move(file);
  s.answer.pieces = std::move(pieces);
  s.answer.body_out.clear();
  s.answer.written = true;
}

struct DirEntry {
  std::string name;
  bool is_dir;
};

void DirList(Exchange& s, int dir_fd, bool listing) {
  std::vector<DirEntry> entries;
#ifdef _WIN32
  std::vector<FolderEntry> found;
  if (listing && !ListFolder(dir_fd, &found)) {
    HttpError(s, 500, "Error reading directory");
    return;
  }
  for (auto& f : found) entries.push_back(DirEntry{std::move(f.name), f.is_dir});
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
#else
  if (listing) {
    int fd = ::dup(dir_fd);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
      if (fd >= 0) ::close(fd);
      HttpError(s, 500, "Error reading directory");
      return;
    }
    ::rewinddir(d);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir =
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      entries.push_back(DirEntry{std::string(n), is_dir});
    }
    bool failed = errno != 0;
    ::closedir(d);
    if (failed) {
      HttpError(s, 500, "Error reading directory");
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  }
#endif
  SetResponseHeader(s.answer, "Content-Type", "text/html; charset=utf-8");
  std::string page = "<pre>\n";
  for (const DirEntry& e : entries) {
    std::string name = e.is_dir ? e.name + "/" : e.name;
    page += "<a href=\"" + EscapeHrefPath(name) + "\">" + EscapeHtml(name) + "</a>\n";
  }
  page += "</pre>\n";
  WriteBody(s.answer, page);
}

int OpenBelow(const std::string& folder, const std::string& clean_name) {
#ifdef _WIN32
  // "\" is a separator too, and ":" names drives and streams: such a name could reach outside
  // the folder, so it names nothing. Nor does a DOS device name ("nul", "com1.txt"), which would
  // open the device.
  if (clean_name.find_first_of("\\:") != std::string::npos || HasDosDeviceName(clean_name)) {
    errno = ENOENT;
    return -1;
  }
#endif
  std::string full = (folder.empty() ? std::string(".") : folder) + clean_name;
  full = CleanPath(full);
#ifdef _WIN32
  return OpenForReading(full);
#else
  return ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

void ServeStatic(const std::string& folder, bool listing, const StaticRequest& request,
                 Answer& answer) {
  Exchange s{request, answer};
  if (!listing) SetStatus(s.answer, 404);  // what is not a file answers 404
  std::string upath(request.filepath);
  if (upath.find('\0') != std::string::npos) {
    // No file name holds a NUL, and the system would read the name only up to it.
    SetStatus(s.answer, 404);
    return;
  }
  if (upath.empty() || upath[0] != '/') upath.insert(0, "/");
  const std::string name = CleanPath(upath);  // "." and ".." resolved: never above the folder

  int fd = OpenBelow(folder, name);
  if (fd < 0) {
    SetStatus(s.answer, 404);  // cannot be opened: 404 with an empty body
    return;
  }
  auto file = std::make_shared<OpenFile>(fd);

  if (EndsWith(upath, "/index.html")) {
    LocalRedirect(s, "./");
    return;
  }
  struct stat st {};
  if (FileStat(fd, &st) != 0) {
    OpenErrorAnswer(s, errno);
    return;
  }
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir && upath.back() != '/') {
    LocalRedirect(s, Base(upath) + "/");
    return;
  }
  if (!is_dir && upath.back() == '/') {
    LocalRedirect(s, "../" + Base(upath));
    return;
  }
  std::string content_name = Base(name);
  if (is_dir) {
    std::string index = (name == "/" ? std::string() : name) + "/index.html";
    int ifd = OpenBelow(folder, index);
    if (ifd >= 0) {
      auto index_file = std::make_shared<OpenFile>(ifd);
      struct stat ist {};
      if (FileStat(ifd, &ist) == 0) {
        file = std::move(index_file);
        st = ist;
        is_dir = S_ISDIR(st.st_mode);
        content_name = "index.html";
      }
    }
  }
  if (is_dir) {
    if (CheckIfModifiedSince(s, st.st_mtime) == Cond::kFalse) {
      WriteNotModified(s);
      return;
    }
    SetLastModified(s, st.st_mtime);
    DirList(s, file->fd, listing);
    return;
  }
  ServeContent(s, content_name, st.st_mtime, static_cast<std::int64_t>(st.st_size),
               std::move(file));
}

}  // namespace tarq::http::detail
