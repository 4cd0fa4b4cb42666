// The TCP side of the SMTP client's connection (see tcp_stream.h).
#include "tcp_stream.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarq::mail::detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Error NetError(std::string_view what, const boost::system::error_code& ec) {
  return Error("smtp: " + std::string(what) + ": " + ec.message());
}

MaybeError ConnectWithin(asio::io_context& io, tcp::socket& socket, const std::string& host,
                         std::uint16_t port, std::chrono::steady_clock::duration timeout) {
  boost::system::error_code result = asio::error::timed_out;
  asio::steady_timer timer(io, timeout);
  tcp::resolver resolver(io);
  bool done = false;
  auto finish = [&](const boost::system::error_code& ec) {
    if (done) return;
    done = true;
    result = ec;
    timer.cancel();
    resolver.cancel();
  };
  resolver.async_resolve(host, std::to_string(port),
                         [&](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                           if (ec) return finish(ec);
                           asio::async_connect(socket, r,
                                               [&](const boost::system::error_code& ec2,
                                                   const tcp::endpoint&) { finish(ec2); });
                         });
  timer.async_wait([&](const boost::system::error_code& ec) {
    if (ec || done) return;
    done = true;
    result = asio::error::timed_out;
    resolver.cancel();
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  io.run();
  io.restart();
  if (result) return NetError("dial " + host + ":" + std::to_string(port), result);
  return std::nullopt;
}

}  // namespace tarq::mail::detail
