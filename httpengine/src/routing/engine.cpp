// The engine: its routes and groups, the dispatch of a request through its chain, and Run, which
// hands the engine to the connections as their request handler.
#include <cstdio>
#include <stdexcept>

#include "content.h"
#include "context_state.h"
#include "engine_state.h"
#include "route_tree.h"
#include "server.h"
#include "tarq/http/engine.h"

namespace tarq::http {

using detail::ContextAccess;
using detail::ContextState;

namespace detail {

namespace {

// A minimum width for the route listing: a longer method such as OPTIONS shifts the rest of its
// line and is not cut.
constexpr std::size_t kMethodWidth = 6;

// The answer to a path that matches only with a trailing "/" added or removed: the redirect,
// with a short link page for GET when no content type was set.
void WriteTrailingSlashRedirect(ContextState& s, const std::string& target) {
  std::string url = EscapePath(target);
  // Remembered before the cleaning, since the final slash may be the whole point of the redirect
  // and has to be put back if CleanPath drops it.
  bool trailing = !url.empty() && url.back() == '/';
  url = CleanPath(url);
  if (trailing && url.back() != '/') url += '/';
  // Appended after the cleaning, so that CleanPath sees only the path. A target of "/a" with the
  // query "x=1" gives "/a?x=1".
  if (!s.raw_query.empty()) url += "?" + s.raw_query;
  // 307 makes the client repeat the same method and body, which a 301 doesn't guarantee for a
  // POST.
  int code = s.method == "GET" ? 301 : 307;
  // Must be read before this function sets the type itself, or the link page below would never be
  // written.
  bool had_type = s.answer.headers.Has("Content-Type");
  SetResponseHeader(s.answer, "Location", url);
  if (!had_type && (s.method == "GET" || s.method == "HEAD")) {
    SetResponseHeader(s.answer, "Content-Type", "text/html; charset=utf-8");
  }
  SetStatus(s.answer, code);
  if (!had_type && s.method == "GET") {
    WriteBody(s.answer, "<a href=\"" + EscapeHtml(url) + "\">Moved Permanently</a>.\n\n");
  }
  s.answer.written = true;
}

// The Context lives only as long as this call, so a handler must not keep a reference to it.
void RunChain(ContextState& s) {
  Context ctx = ContextAccess::Make(&s);
  s.index = static_cast<std::size_t>(-1);
  ctx.Next();
}

}  // namespace

// The chain holds pointers into `middleware` and into the route's handlers, not copies. Both
// vectors must therefore stay unchanged while requests run: adding to them could move their
// elements and leave the pointers dangling. Engine middleware goes in first, so it wraps whichever
// ending is chosen below: the 413, the route, the redirect or the 404.
void EngineState::Dispatch(ContextState& s) const {
  s.engine = this;
  s.chain.clear();
  for (const HandlerFunc& h : middleware) s.chain.push_back(&h);

  // Decided before any route lookup, as in LaneOf, so the route's handlers never see such a
  // request, while the middleware still does and can log it.
  if (s.body_too_large) {
    // Never destroyed: connection threads may still use it while the process exits.
    static const HandlerFunc* const kTooLarge = new HandlerFunc(
        [](Context& c) { c.Data(413, "text/plain; charset=utf-8", "413 request body too large"); });
    s.chain.push_back(kTooLarge);
    RunChain(s);
    s.answer.written = true;
    return;
  }

  auto tree = trees.find(s.method);
  if (tree != trees.end()) {
    // LaneOf has usually searched already and filled the parameters. A result of -1 counts as
    // sought too, so a failed search isn't repeated.
    if (s.route == kRouteNotSought) s.route = tree->second.Find(s.path, &s.params);
    const int route = s.route;
    if (route >= 0) {
      const Route& r = routes[static_cast<std::size_t>(route)];
      // Set before the chain runs, so middleware can already read the pattern through FullPath.
      s.full_path = r.pattern;
      for (const HandlerFunc& h : r.handlers) s.chain.push_back(&h);
      RunChain(s);
      // A handler that writes nothing still counts as having answered, with whatever status is
      // set.
      s.answer.written = true;
      return;
    }
    std::string target;
    if (s.method != "CONNECT" && s.path != "/" &&
        tree->second.TrailingSlashRedirect(s.path, &target)) {
      // The redirect is the last handler of the chain, so middleware can log it, or abort before
      // it is written. Capturing `target` by reference works because RunChain returns before
      // either local goes away.
      const HandlerFunc redirect = [&target](Context& c) {
        WriteTrailingSlashRedirect(ContextAccess::State(c), target);
      };
      s.chain.push_back(&redirect);
      RunChain(s);
      s.chain.pop_back();  // `redirect` ends with this scope: the state keeps no pointer to it
      s.answer.written = true;
      return;
    }
  }

  // No route: the middleware runs with the status already 404; unless it answered, the answer is
  // the 404 text.
  s.answer.status = 404;
  // Only engine middleware is in the chain here. Handlers added with RouterGroup::Use belong to
  // routes and don't run for an unmatched path, even one under the group's prefix.
  RunChain(s);
  if (!s.answer.written) {
    if (s.answer.status == 404) {
      s.answer.headers.Set("Content-Type", "text/plain");
      WriteBody(s.answer, "404 page not found");
    }
    s.answer.written = true;
  }
}

}  // namespace detail

RouterGroup::RouterGroup(std::shared_ptr<detail::EngineState> engine, std::string base_path,
                         std::vector<HandlerFunc> handlers, int lane)
    : engine_(std::move(engine)),
      base_path_(std::move(base_path)),
      handlers_(std::move(handlers)),
      lane_(lane) {}

// The group's handlers are copied into the route now, so a later Use on the group affects only
// routes added after it. Engine middleware is instead read at each dispatch and applies to every
// route, whenever that was added.
RouterGroup& RouterGroup::Handle(std::string_view method, std::string_view path, HandlerFunc h) {
  if (method.empty()) throw std::logic_error("HTTP method can not be empty");
  std::string pattern = detail::JoinPaths(base_path_, path);
  detail::Route route;
  route.pattern = pattern;
  route.handlers = handlers_;
  route.handlers.push_back(std::move(h));
  route.lane = lane_;
  // The id stored in the tree is the index the route will have in `routes`, which Dispatch and
  // LaneOf use directly. Routes must therefore only be appended, never removed or reordered.
  const int id = static_cast<int>(engine_->routes.size());
  auto tree = engine_->trees.find(method);
  if (tree == engine_->trees.end()) {
    tree = engine_->trees.emplace(std::string(method), detail::RouteTree()).first;
  }
  tree->second.Add(pattern, id);  // throws on a conflict, before the route is kept
  // Counted before the move below empties route.handlers. With two engine middlewares, one group
  // handler and the route's own, it is 4.
  std::size_t count = engine_->middleware.size() + route.handlers.size();
  engine_->routes.push_back(std::move(route));
  std::fprintf(stderr, "[HTTP-debug] %-*s %-25s --> %zu handlers\n",
               static_cast<int>(detail::kMethodWidth), std::string(method).c_str(), pattern.c_str(),
               count);
  return *this;
}

RouterGroup& RouterGroup::GET(std::string_view path, HandlerFunc h) {
  return Handle("GET", path, std::move(h));
}
RouterGroup& RouterGroup::POST(std::string_view path, HandlerFunc h) {
  return Handle("POST", path, std::move(h));
}
RouterGroup& RouterGroup::HEAD(std::string_view path, HandlerFunc h) {
  return Handle("HEAD", path, std::move(h));
}
RouterGroup& RouterGroup::PUT(std::string_view path, HandlerFunc h) {
  return Handle("PUT", path, std::move(h));
}
RouterGroup& RouterGroup::DELETE(std::string_view path, HandlerFunc h) {
  return Handle("DELETE", path, std::move(h));
}
RouterGroup& RouterGroup::PATCH(std::string_view path, HandlerFunc h) {
  return Handle("PATCH", path, std::move(h));
}
RouterGroup& RouterGroup::OPTIONS(std::string_view path, HandlerFunc h) {
  return Handle("OPTIONS", path, std::move(h));
}

RouterGroup& RouterGroup::Static(std::string_view relative_path, std::string folder, bool listing) {
  if (relative_path.find_first_of(":*") != std::string_view::npos) {
    throw std::logic_error("URL parameters can not be used when serving a static folder");
  }
  std::string pattern = detail::CleanPath(std::string(relative_path) + "/*filepath");
  if (relative_path.empty()) pattern = "/*filepath";
  // GET and HEAD each get a copy of this handler with its own folder string, and the method is
  // passed on to ServeStatic.
  HandlerFunc handler = [folder = std::move(folder), listing](Context& c) {
    ContextState& s = ContextAccess::State(c);
    // The name must match the one in the pattern above; otherwise Param returns "" for every file.
    const std::string filepath = c.Param("filepath");
    detail::ServeStatic(folder, listing, {s.method, s.raw_query, filepath, s.request_headers},
                        s.answer);
  };
  GET(pattern, handler);
  HEAD(pattern, handler);
  return *this;
}

RouterGroup& RouterGroup::Use(HandlerFunc middleware) {
  handlers_.push_back(std::move(middleware));
  return *this;
}

// The new group shares the engine's tables but has its own copy of the handlers so far, so a later
// Use on either group doesn't reach the other. The lane is inherited.
RouterGroup RouterGroup::Group(std::string_view prefix) {
  return RouterGroup(engine_, detail::JoinPaths(base_path_, prefix), handlers_, lane_);
}

// Returns a new group and leaves this one as it is; only routes added through the result run on
// the I/O thread. Engine and group middleware run there too for those routes, so they must not
// block either.
RouterGroup RouterGroup::NonBlocking() {
  return RouterGroup(engine_, base_path_, handlers_, detail::kIoThreadLane);
}

// Each call adds a lane, even under a name used before, and the new group refers to it by its
// index. The limit's text isn't checked here: LaneLimits reports a bad one.
RouterGroup RouterGroup::Lane(std::string name, std::string max_running) {
  engine_->lanes.push_back({std::move(name), std::move(max_running)});
  return RouterGroup(engine_, base_path_, handlers_, static_cast<int>(engine_->lanes.size()) - 1);
}

Engine::Engine() : RouterGroup(std::make_shared<detail::EngineState>(), "/", {}) {}
Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::New() { return std::make_unique<Engine>(); }

// Logger has to come before Recovery. Recovery then catches a handler's exception inside Logger's
// Next call, so Logger carries on and logs the 500; in the opposite order the exception would skip
// the log line.
std::unique_ptr<Engine> Engine::Default() {
  auto engine = New();
  engine->Use(Logger());
  engine->Use(Recovery());
  return engine;
}

// Goes to the engine-wide list, not to the group's handlers as RouterGroup::Use does, so it also
// runs for requests that match no route.
void Engine::Use(HandlerFunc middleware) { engine_->middleware.push_back(std::move(middleware)); }

// Only the path is recorded; a missing file shows up when Context::HTML opens it. Loading a name
// again replaces its path.
void Engine::LoadHTMLFile(std::string name, std::string path) {
  engine_->templates[std::move(name)] = std::move(path);
}

MaybeError Engine::Run(std::string_view address, std::function<void(unsigned short)> on_listening) {
  return detail::Serve(address, engine_, {address_wait_, on_address_wait_}, on_listening);
}

// Only stores the settings that Run passes on, so it has to be called before Run.
void Engine::RetryAddressInUse(std::chrono::seconds how_long,
                               std::function<void(const std::string&)> on_first_wait) {
  address_wait_ = how_long;
  on_address_wait_ = std::move(on_first_wait);
}

}  // namespace tarq::http
