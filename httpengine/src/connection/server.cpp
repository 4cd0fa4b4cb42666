// Engine::Run: listens, then serves with a few I/O threads (one per core), each with an I/O
// context of its own, which read and write their connections without blocking, and bounded pools of
// worker threads (the common one and one per lane), which run the requests' handler chains.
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
#include "engine_state.h"
#include "listen_address.h"
#include "listener.h"
#include "server_limits.h"
#include "socket_options.h"
#include "tarq/http/engine.h"
#include "tarq/settings.h"
#include "throw_hook.h"
#include "worker_lanes.h"

namespace tarq::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace detail {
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
void RunIo(asio::io_context& ioc) {
  EnableThrowStacks();
  while (true) {
    try {
      ioc.run();
      return;
    } catch (...) {
      ReportFault(nullptr, "http: fault on an I/O thread:");
    }
  }
}

}  // namespace
}  // namespace detail

void Engine::RetryAddressInUse(std::chrono::seconds how_long,
                               std::function<void(const std::string&)> on_first_wait) {
  address_wait_ = how_long;
  on_address_wait_ = std::move(on_first_wait);
}

MaybeError Engine::Run(std::string_view address, std::function<void(unsigned short)> on_listening) {
  using namespace detail;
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
  auto lane_limits = WorkerLanes::LaneLimits(*engine_);
  if (!lane_limits) return lane_limits.error();
  auto filter = AddressFilter::Parse(settings::AllowFrom());
  if (!filter) return filter.error();

  const std::string where = EndpointText(listen->ip, listen->port);
  bool in_use = false;
  auto acceptor = OpenAcceptor(ioc, *listen, where, in_use);
  const auto give_up = std::chrono::steady_clock::now() + address_wait_;
  if (!acceptor && in_use && std::chrono::steady_clock::now() < give_up && on_address_wait_)
    on_address_wait_(acceptor.error().text());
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
  WorkerLanes pool(*engine_, limits->workers, *lane_limits);
  std::mutex failure_mutex;
  MaybeError failure;
  std::vector<asio::io_context*> io_contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  for (auto& context : contexts) {
    io_contexts.push_back(context.get());
    keep_running.push_back(asio::make_work_guard(*context));  // until the server stops
  }
  auto listener = std::make_shared<Listener>(ioc, io_contexts, std::move(*acceptor), serving,
                                             std::move(*filter), engine_, pool, table, budget,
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
    threads.emplace_back([context = io_contexts[i]] { RunIo(*context); });
  RunIo(ioc);
  for (std::thread& t : threads) t.join();
  std::lock_guard<std::mutex> lock(failure_mutex);
  return failure;
}

}  // namespace tarq::http
