// The listening socket's hold on its address: exclusive on Windows (no SO_REUSEADDR), reuse of
// closing connections' addresses elsewhere; on both, a second socket cannot bind the port while
// the listener holds it, even when that socket asks for SO_REUSEADDR itself.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include "socket_options.h"

namespace tarq::http::detail {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

#ifdef _WIN32
int SocketOption(tcp::acceptor& a, int name) {
  int value = -1;
  int size = sizeof value;
  EXPECT_EQ(
      ::getsockopt(a.native_handle(), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size), 0);
  return value;
}
#endif

TEST(ListenerOptions, ASecondSocketCannotBindThePort) {
  asio::io_context io;
  tcp::acceptor listener(io);
  listener.open(tcp::v4());
  ASSERT_FALSE(SetListenerOptions(listener));
#ifdef _WIN32
  EXPECT_NE(SocketOption(listener, SO_EXCLUSIVEADDRUSE), 0);
  EXPECT_EQ(SocketOption(listener, SO_REUSEADDR), 0);
#else
  asio::socket_base::reuse_address reuse;
  listener.get_option(reuse);
  EXPECT_TRUE(reuse.value());
#endif
  listener.bind(tcp::endpoint(tcp::v4(), 0));  // every interface, as the service listens
  listener.listen();
  const unsigned short port = listener.local_endpoint().port();

  // Another program's socket, with and without SO_REUSEADDR, on the same and on every address.
  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    for (bool reuse : {true, false}) {
      tcp::acceptor other(io);
      other.open(tcp::v4());
      other.set_option(asio::socket_base::reuse_address(reuse));
      boost::system::error_code ec;
      other.bind(tcp::endpoint(asio::ip::make_address(address), port), ec);
      EXPECT_TRUE(ec) << address << (reuse ? " with" : " without") << " SO_REUSEADDR";
    }
  }
}

}  // namespace
}  // namespace tarq::http::detail
