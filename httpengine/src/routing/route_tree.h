// The routing tree of one HTTP method: path patterns made of static segments, ":name" segments
// (one non-empty path segment) and a final "*name" (the rest of the path from the "/" before it).
// Matching is exact and case-sensitive on the decoded path; where several patterns could match,
// a static segment wins over a parameter, and a parameter over a catch-all (with backtracking).
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarq::http::detail {

// A pattern that cannot be registered (malformed, or in conflict with an earlier one).
class RouteError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using Params = std::vector<std::pair<std::string, std::string>>;

class RouteTree {
 public:
  RouteTree();
  ~RouteTree();
  RouteTree(RouteTree&&) noexcept;
  RouteTree& operator=(RouteTree&&) noexcept;

  // Registers `pattern` for `route`. Throws RouteError when the pattern is malformed or conflicts:
  // the same pattern twice, two parameter names at one position, a parameter beside a catch-all,
  // or a catch-all beside static segments at its position.
  void Add(std::string_view pattern, int route);

  // The route whose pattern matches `path` (and its parameters, in pattern order), or -1.
  int Find(std::string_view path, Params* params = nullptr) const;

  // When `path` matches no route but would with a trailing "/" added or removed, gives that path.
  // "/" itself is never redirected; nor is a path that does not start with "/".
  bool TrailingSlashRedirect(std::string_view path, std::string* target) const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

// A group's base path joined with a relative path, keeping a trailing "/".
std::string JoinPaths(std::string_view absolute, std::string_view relative);

}  // namespace tarq::http::detail
