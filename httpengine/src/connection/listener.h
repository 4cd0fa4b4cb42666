// Accepts connections on the listening socket and starts a session for each; a client that the
// address filter does not allow is closed before a byte of it is read. A client accepted at the
// cap of connections has a held one that waits closed to make room for it; when every one is
// busy, the client waits (and accepting pauses, others wait in the system's queue) until one
// ends or waits. Connections are spread over the I/O threads in turn, each connection served by
// one thread for its whole life. Temporary accept failures (no
// descriptors left, ...) are retried after a growing pause; any other ends the server.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_filter.h"
#include "client_budget.h"
#include "connection_table.h"
#include "request_handler.h"
#include "server_limits.h"
#include "worker_lanes.h"

namespace tarq::http::detail {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `ioc` runs the acceptor; `io_threads` are the I/O contexts (one thread each) connections go
  // to. `on_failure` receives the text of a failure that ends the server. `pool`, `table`,
  // `budget` and `limits` outlive every session.
  Listener(boost::asio::io_context& ioc, std::vector<boost::asio::io_context*> io_threads,
           boost::asio::ip::tcp::acceptor acceptor, std::string where, AddressFilter filter,
           std::shared_ptr<const RequestHandler> handler, WorkerLanes& pool, ConnectionTable& table,
           ClientBudget& budget, const ServerLimits& limits,
           std::function<void(std::string)> on_failure);

  void Start();

 private:
  void Accept();
  void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  // Starts the session of `admitting_` once there is room, then accepts the next client.
  void Admit();

  boost::asio::io_context& ioc_;
  const std::vector<boost::asio::io_context*> io_threads_;
  std::size_t next_thread_ = 0;  // of io_threads_, for the next connection
  boost::asio::ip::tcp::acceptor acceptor_;
  const std::string where_;  // the listening address, for error texts
  const AddressFilter filter_;
  std::shared_ptr<const RequestHandler> handler_;
  WorkerLanes& pool_;
  ConnectionTable& table_;
  ClientBudget& budget_;
  const ServerLimits& limits_;
  std::function<void(std::string)> on_failure_;
  std::optional<boost::asio::ip::tcp::socket> admitting_;  // accepted, waiting for room
  boost::asio::steady_timer retry_timer_;
  std::chrono::milliseconds backoff_{0};
};

}  // namespace tarq::http::detail
