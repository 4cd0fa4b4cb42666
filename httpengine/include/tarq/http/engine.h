// The HTTP engine over Boost.Beast. Routes are registered on the engine or
// on route groups; every request runs the engine's middleware (Use) and then the matched route's
// handlers. A request that matches no route runs the middleware and is answered 404 with
// "404 page not found" (text/plain) unless the middleware answered; a path that matches only with
// a trailing "/" added or removed is redirected there (301 for GET, 307 otherwise; never "/" or
// CONNECT). HTTP/1.1 over plain TCP, connections kept alive; time limits for a request's header,
// for a body or answer that stops moving and for an idle connection (none while a handler runs;
// TARQ_HTTP_HEADER_TIMEOUT, TARQ_HTTP_STALL_TIMEOUT, TARQ_HTTP_IDLE_TIMEOUT); request bodies
// over 16 MiB are answered 413 without being read. Connections are read and written by one I/O
// thread per core without blocking; handler chains run on a bounded pool of worker threads
// (TARQ_HTTP_WORKERS), or on the bounded pool of their route's lane (RouterGroup::Lane), so that
// a slow handler holds up no other connection, or, for routes that never block
// (RouterGroup::NonBlocking), on the I/O thread itself; the requests of one connection are
// answered in order. Clients outside TARQ_ALLOW_FROM are closed unread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarq/error.h"
#include "tarq/http/context.h"

#ifdef DELETE  // Windows: an access right of that name (winnt.h)
#undef DELETE
#endif

namespace tarq::http {

namespace detail {
struct EngineState;
}

class RouterGroup {
 public:
  // Registers a handler for a method and a path relative to the group. Paths may hold ":name"
  // segments (one path segment) and a final "*name" (the rest of the path, from the "/" before
  // it). Throws std::logic_error for a malformed path or one that conflicts with an earlier route.
  RouterGroup& GET(std::string_view path, HandlerFunc h);
  RouterGroup& POST(std::string_view path, HandlerFunc h);
  RouterGroup& HEAD(std::string_view path, HandlerFunc h);
  RouterGroup& PUT(std::string_view path, HandlerFunc h);
  RouterGroup& DELETE(std::string_view path, HandlerFunc h);
  RouterGroup& PATCH(std::string_view path, HandlerFunc h);
  RouterGroup& OPTIONS(std::string_view path, HandlerFunc h);
  RouterGroup& Handle(std::string_view method, std::string_view path, HandlerFunc h);
  // Serves `folder` under GET and HEAD relative_path + "/*filepath", with
  // 404 (empty) for what cannot be opened, "…/index.html" redirected to "./", a folder without
  // "/" redirected to "name/", index.html served for a folder, otherwise the listing page
  // (listing on) or 404 with an empty listing page (listing off). Files carry Last-Modified and
  // Accept-Ranges, honour If-Modified-Since (304) and Range (206), and HEAD gets headers only.
  RouterGroup& Static(std::string_view relative_path, std::string folder, bool listing);
  // Adds middleware run before the handlers of routes registered on this group afterwards.
  RouterGroup& Use(HandlerFunc middleware);
  // A group whose routes' paths start with this group's base path + prefix.
  RouterGroup Group(std::string_view prefix);
  // A group with this group's path and middleware whose routes run on workers of their own
  // instead of the common ones: at most `max_running` of their requests run at once; more wait
  // in arrival order without holding a thread. For handlers that wait on a slow peer, so that
  // however many of them arrive, the other routes always find a worker. `max_running` is the
  // text of a number of threads, read when Run starts; Run fails with a text that begins with
  // `name` when it is not one.
  RouterGroup Lane(std::string name, std::string max_running);
  // A group with this group's path and middleware whose handlers never block: they answer from
  // memory, without files, databases or peers. They run on the I/O thread that read the request,
  // with no hand-over to a worker and back, so they cost the least; a handler that blocks there
  // would hold up every connection of that thread.
  RouterGroup NonBlocking();
  const std::string& BasePath() const { return base_path_; }

 protected:
  RouterGroup(std::shared_ptr<detail::EngineState> engine, std::string base_path,
              std::vector<HandlerFunc> handlers, int lane = -1);

  std::shared_ptr<detail::EngineState> engine_;

 private:
  std::string base_path_;
  std::vector<HandlerFunc> handlers_;
  int lane_ = -1;  // the lane of this group's routes; -1: the common workers
};

class Engine : public RouterGroup {
 public:
  Engine();  // no middleware
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static std::unique_ptr<Engine> New();
  // An engine with the request log (Logger) and the fault recovery (Recovery) as its first two
  // handlers.
  static std::unique_ptr<Engine> Default();

  // Appends middleware to the chain of every request, matched or not (also of routes that were
  // registered before).
  void Use(HandlerFunc middleware);
  // Makes the page template file `path` known as `name` for Context::HTML. The file is read and
  // parsed at each rendering, so a changed page shows at the next request; a missing file fails
  // only those requests.
  void LoadHTMLFile(std::string name, std::string path);

  // Listens on "host:port" or ":port" (empty host: every interface; empty port: a free port) and
  // serves, blocking. `on_listening`, when given, receives the bound port once listening.
  // Returns the failure that stopped it, e.g.
  // "listen tcp :80: bind: address already in use" or "listen tcp: address 99999: invalid port",
  // or one of the settings TARQ_HTTP_WORKERS and TARQ_ALLOW_FROM, or a lane's limit, when it is
  // malformed.
  MaybeError Run(std::string_view address, std::function<void(unsigned short)> on_listening = {});

  // Makes Run try again, once a second for up to `how_long`, a bind that fails because the
  // address is in use, before it fails with that (by default it fails at once). A port is in
  // use for a while after its former listener closed when that listener held it exclusively
  // (Windows) and the connections it had accepted are still closing. `on_first_wait`, when
  // given, is told the bind's failure text once, when the first try fails.
  void RetryAddressInUse(std::chrono::seconds how_long,
                         std::function<void(const std::string&)> on_first_wait = {});

 private:
  std::chrono::seconds address_wait_{0};
  std::function<void(const std::string&)> on_address_wait_;
};

// The request log: one line per request on standard output (time stamp, status, latency, client
// address, method, path and query, then the recorded errors); coloured when standard output is a
// terminal.
HandlerFunc Logger();
// The fault recovery: an exception escaping a later handler is answered 500 with an empty body
// (unless the answer was already written), reported with its stack on standard error, and the
// server goes on. A BrokenConnection (or a broken-pipe / connection-reset system error) writes no
// status and closes the connection.
HandlerFunc Recovery();

}  // namespace tarq::http
