// The routing tree of one method (see route_tree.h), and a group's paths joined.
#include "route_tree.h"

#include "content.h"

namespace tarq::http::detail {

struct RouteTree::Node {
  // Child nodes by the exact text of the next segment (which may be empty: "/a/" ends in "").
  std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
  std::string param_name;  // non-empty when `param` is set
  std::unique_ptr<Node> param;
  std::string catch_all_name;  // non-empty when a catch-all hangs here
  int catch_all_route = -1;
  int route = -1;       // the route that ends at this node
  std::string pattern;  // the pattern of `route`, for messages
  std::string catch_all_pattern;
};

RouteTree::RouteTree() : root_(std::make_unique<Node>()) {}
RouteTree::~RouteTree() = default;
RouteTree::RouteTree(RouteTree&&) noexcept = default;
RouteTree& RouteTree::operator=(RouteTree&&) noexcept = default;

namespace {

std::vector<std::string_view> SplitSegments(std::string_view path) {
  // path starts with "/": "/" -> {""}, "/a/b" -> {"a","b"}, "/a/" -> {"a",""}.
  std::vector<std::string_view> segs;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      segs.push_back(path.substr(start));
      break;
    }
    segs.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segs;
}

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

void RouteTree::Add(std::string_view pattern, int route) {
  const std::string full(pattern);
  if (pattern.empty() || pattern[0] != '/') {
    throw RouteError("path must begin with '/' in path " + Quote(full));
  }
  std::vector<std::string_view> segs = SplitSegments(pattern);
  // Validate every segment before changing the tree.
  for (std::size_t i = 0; i < segs.size(); ++i) {
    std::string_view seg = segs[i];
    std::size_t wild = seg.find_first_of(":*");
    if (wild == std::string_view::npos) continue;
    if (wild != 0) {
      throw RouteError("wildcard " + Quote(seg.substr(wild)) +
                       " must be a whole path segment in path " + Quote(full));
    }
    if (seg.find_first_of(":*", 1) != std::string_view::npos) {
      throw RouteError("only one wildcard per path segment is allowed, has: " + Quote(seg) +
                       " in path " + Quote(full));
    }
    if (seg.size() < 2) {
      throw RouteError("wildcards must be named with a non-empty name in path " + Quote(full));
    }
    if (seg[0] == '*' && i + 1 != segs.size()) {
      throw RouteError("catch-all routes are only allowed at the end of the path in path " +
                       Quote(full));
    }
  }

  Node* n = root_.get();
  std::string prefix;  // the pattern so far, for messages
  for (std::size_t i = 0; i < segs.size(); ++i) {
    std::string_view seg = segs[i];
    if (!seg.empty() && seg[0] == '*') {
      std::string name(seg.substr(1));
      if (n->catch_all_route >= 0) {
        if (n->catch_all_name == name) {
          throw RouteError("handlers are already registered for path " + Quote(full));
        }
        throw RouteError(Quote("/" + std::string(seg)) + " in new path " + Quote(full) +
                         " conflicts with existing wildcard " + Quote("/*" + n->catch_all_name) +
                         " in existing prefix " + Quote(n->catch_all_pattern));
      }
      if (n->param) {
        throw RouteError(Quote("/" + std::string(seg)) + " in new path " + Quote(full) +
                         " conflicts with existing wildcard " + Quote(":" + n->param_name) +
                         " in existing prefix " + Quote(prefix + "/:" + n->param_name));
      }
      if (!n->statics.empty()) {
        const std::string& other = n->statics.begin()->first;
        throw RouteError("catch-all wildcard " + Quote(seg) + " in new path " + Quote(full) +
                         " conflicts with existing path segment " + Quote(other) +
                         " in existing prefix " + Quote(prefix + "/" + other));
      }
      n->catch_all_name = std::move(name);
      n->catch_all_route = route;
      n->catch_all_pattern = full;
      return;
    }
    if (n->catch_all_route >= 0) {
      throw RouteError(Quote("/" + std::string(seg)) + " in new path " + Quote(full) +
                       " conflicts with existing wildcard " + Quote("/*" + n->catch_all_name) +
                       " in existing prefix " + Quote(n->catch_all_pattern));
    }
    if (!seg.empty() && seg[0] == ':') {
      std::string name(seg.substr(1));
      if (n->param && n->param_name != name) {
        throw RouteError(Quote(seg) + " in new path " + Quote(full) +
                         " conflicts with existing wildcard " + Quote(":" + n->param_name) +
                         " in existing prefix " + Quote(prefix + "/:" + n->param_name));
      }
      if (!n->param) {
        n->param = std::make_unique<Node>();
        n->param_name = std::move(name);
      }
      n = n->param.get();
    } else {
      auto it = n->statics.find(seg);
      if (it == n->statics.end()) {
        it = n->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
      }
      n = it->second.get();
    }
    prefix += "/";
    prefix += seg;
  }
  if (n->route >= 0) {
    throw RouteError("handlers are already registered for path " + Quote(full));
  }
  n->route = route;
  n->pattern = full;
}

namespace {

// Walks the tree along the segments of `path`, from the one that begins at `start` (just after a
// "/"); kPastEnd once the last segment is taken.
struct Walker {
  static constexpr std::size_t kPastEnd = std::string_view::npos;

  std::string_view path;
  Params* params;

  int Walk(const auto* n, std::size_t start) const {
    if (start == kPastEnd) return n->route;
    const std::size_t slash = path.find('/', start);
    const std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    const std::size_t next = slash == std::string_view::npos ? kPastEnd : slash + 1;
    if (auto it = n->statics.find(seg); it != n->statics.end()) {
      int r = Walk(it->second.get(), next);
      if (r >= 0) return r;
    }
    if (n->param && !seg.empty()) {
      std::size_t mark = params ? params->size() : 0;
      if (params) params->emplace_back(n->param_name, std::string(seg));
      int r = Walk(n->param.get(), next);
      if (r >= 0) return r;
      if (params) params->resize(mark);
    }
    if (n->catch_all_route >= 0) {
      // The rest of the path from the "/" before this segment.
      if (params) params->emplace_back(n->catch_all_name, std::string(path.substr(start - 1)));
      return n->catch_all_route;
    }
    return -1;
  }
};

}  // namespace

int RouteTree::Find(std::string_view path, Params* params) const {
  if (path.empty() || path[0] != '/') return -1;
  if (params) params->clear();
  Walker w{path, params};
  int r = w.Walk(root_.get(), 1);
  if (r < 0 && params) params->clear();
  return r;
}

bool RouteTree::TrailingSlashRedirect(std::string_view path, std::string* target) const {
  if (path.empty() || path[0] != '/' || path == "/") return false;
  if (Find(path) >= 0) return false;
  std::string other;
  if (path.back() == '/') {
    other.assign(path.substr(0, path.size() - 1));
  } else {
    other.assign(path);
    other += '/';
  }
  if (other.empty() || Find(other) < 0) return false;
  if (target) *target = std::move(other);
  return true;
}

std::string JoinPaths(std::string_view absolute, std::string_view relative) {
  if (relative.empty()) return std::string(absolute);
  std::string joined;
  if (absolute.empty()) {
    joined = CleanPath(relative);
  } else {
    std::string both(absolute);
    both += '/';
    both += relative;
    joined = CleanPath(both);
  }
  if (relative.back() == '/' && joined.back() != '/') joined += '/';
  return joined;
}

}  // namespace tarq::http::detail
