// Serving (see server.h): the listening socket, the I/O threads and the pools, up until a failure
// stops them.
#include "server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "address_filter.h"
#include "client_budget.h"
#include "connection_table.h"
#include "listen_address.h"
#include "listener.h"
#include "server_limits.h"
#include "socket_options.h"
#include "tarq/settings.h"
#include "tarq/throw_stacks.h"
#include "worker_lanes.h"

namespace tarq::http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Opens, binds and listens; `where` names the address in error texts. `in_use` tells whether
// a failure was the bind's "address in use".
Expected<tcp::acceptor> OpenAcceptor(asio::io_context& ioc, const ListenAddress& address,
                                     const std::string& where, bool& in_use) {
  in_use = false;
  tcp::acceptor acceptor(ioc);
  boost::system::error_code ec;
  tcp::endpoint ep;
  if (address.ip) {
    ep = tcp::endpoint(*address.ip, address.port);
    acceptor.open(ep.protocol(), ec);
  } else {
    // Every interface: one IPv6 socket that takes IPv4 clients too, else an IPv4 one.
    ep = tcp::endpoint(tcp::v6(), address.port);
    acceptor.open(tcp::v6(), ec);
    if (!ec) {
      acceptor.set_option(asio::ip::v6_only(false), ec);
      ec = {};
    } else {
      ep = tcp::endpoint(tcp::v4(), address.port);
      ec = {};
      acceptor.open(tcp::v4(), ec);
    }
  }
  if (ec) return Error("listen tcp " + where + ": socket: " + ErrorText(ec));
  ec = SetListenerOptions(acceptor);
  if (ec) return Error("listen tcp " + where + ": setsockopt: " + ErrorText(ec));
  acceptor.bind(ep, ec);
  in_use = ec == asio::error::address_in_use;
  if (ec) return Error("listen tcp " + where + ": bind: " + ErrorText(ec));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error("listen tcp " + where + ": listen: " + ErrorText(ec));
  return acceptor;
}

// Runs the I/O context on the calling thread until it is stopped. Handlers do not throw; should
// one, the fault is reported and the thread goes on serving.
void RunIo(asio::io_context& ioc, const RequestHandler& handler) {
  EnableThrowStacks();
  while (true) {
    try {
      ioc.run();
      return;
    } catch (...) {
      handler.ReportFault(nullptr, "http: fault on an I/O thread:");
    }
  }
}

}  // namespace

MaybeError Serve(std::string_view address, std::shared_ptr<const RequestHandler> handler,
                 const AddressWait& address_wait,
                 const std::function<void(unsigned short)>& on_listening) {
  const std::size_t io_threads = std::max(1u, std::thread::hardware_concurrency());
  auto limits = ReadServerLimits();
  if (!limits) return limits.error();
  // Declared before the I/O context: the sessions it still holds when it ends leave the table.
  ConnectionTable table(limits->max_connections);
  ClientBudget budget(limits->client_budget);
  // One I/O context per thread (the first also accepts): a connection's handlers all run on its
  // thread, without locks between the threads.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (std::size_t i = 0; i < io_threads; ++i)
    contexts.push_back(std::make_unique<asio::io_context>(1));
  asio::io_context& ioc = *contexts.front();

  auto listen = ResolveListenAddress(ioc, address);
  if (!listen) return listen.error();
  auto lane_limits = handler->LaneLimits();
  if (!lane_limits) return lane_limits.error();
  auto filter = AddressFilter::Parse(settings::AllowFrom());
  if (!filter) return filter.error();

  const std::string where = EndpointText(listen->ip, listen->port);
  bool in_use = false;
  auto acceptor = OpenAcceptor(ioc, *listen, where, in_use);
  const auto give_up = std::chrono::steady_clock::now() + address_wait.how_long;
  if (!acceptor && in_use && std::chrono::steady_clock::now() < give_up &&
      address_wait.on_first_wait)
    address_wait.on_first_wait(acceptor.error().text());
  while (!acceptor && in_use && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    acceptor = OpenAcceptor(ioc, *listen, where, in_use);
  }
  if (!acceptor) return acceptor.error();
  boost::system::error_code ec;
  const unsigned short bound = acceptor->local_endpoint(ec).port();
  const std::string serving = EndpointText(listen->ip, bound);

  std::fprintf(stderr, "[HTTP-debug] Listening and serving HTTP on %s\n", serving.c_str());
  std::fflush(stderr);
  if (on_listening) on_listening(bound);

  // Declared after the I/O context, so destroyed before it: no worker outlives it.
  WorkerLanes pool(*handler, limits->workers, *lane_limits);
  std::mutex failure_mutex;
  MaybeError failure;
  std::vector<asio::io_context*> io_contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  for (auto& context : contexts) {
    io_contexts.push_back(context.get());
    keep_running.push_back(asio::make_work_guard(*context));  // until the server stops
  }
  auto listener = std::make_shared<Listener>(ioc, io_contexts, std::move(*acceptor), serving,
                                             std::move(*filter), handler, pool, table, budget,
                                             *limits, [&](std::string text) {
                                               {
                                                 std::lock_guard<std::mutex> lock(failure_mutex);
                                                 failure = Error(std::move(text));
                                               }
                                               for (asio::io_context* context : io_contexts)
                                                 context->stop();
                                             });
  listener->Start();
  listener.reset();

  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < io_threads; ++i)
    threads.emplace_back([context = io_contexts[i], &handler] { RunIo(*context, *handler); });
  RunIo(ioc, *handler);
  for (std::thread& t : threads) t.join();
  std::lock_guard<std::mutex> lock(failure_mutex);
  return failure;
}

}  // namespace tarq::http::detail
