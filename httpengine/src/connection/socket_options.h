// The options of the listening socket, and those every client connection gets: no delay for
// small answers, and TCP keep-alive probes that find dead peers.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace tarq::http::detail {

// How the listening socket holds its address. On Windows SO_REUSEADDR would let a socket of
// another program bind the port the service listens on (requests would then go to either), so
// the listener takes the address for itself (SO_EXCLUSIVEADDRUSE) and a port in use fails the
// bind. Elsewhere SO_REUSEADDR only lets a restart bind over connections still closing
// (TIME_WAIT); a second listener on the port still fails.
struct AddressUse {
  bool reuse_address;          // SO_REUSEADDR
  bool exclusive_address_use;  // SO_EXCLUSIVEADDRUSE (Windows)
};
AddressUse ListenerAddressUse();

// Sets the options of ListenerAddressUse() on an open acceptor, before it binds.
boost::system::error_code SetListenerOptions(boost::asio::ip::tcp::acceptor& acceptor);

void SetConnectionOptions(boost::asio::ip::tcp::socket& socket);

}  // namespace tarq::http::detail
