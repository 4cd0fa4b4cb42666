// Socket options of the listening socket and of client connections. The probe timing options
// are not known everywhere: where the system lacks them, its own keep-alive timing applies.
#include "socket_options.h"

#ifdef _WIN32
#include <mstcpip.h>
#endif

namespace tarq::http::detail {
namespace {

// An integer option at a level of the socket API.
template <int Level, int Name>
class IntOption {
 public:
  explicit IntOption(int value) : value_(value) {}
  template <class Protocol>
  int level(const Protocol&) const {
    return Level;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return Name;
  }
  template <class Protocol>
  const int* data(const Protocol&) const {
    return &value_;
  }
  template <class Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof value_;
  }

 private:
  int value_;
};

template <int Name>
using TcpIntOption = IntOption<IPPROTO_TCP, Name>;

}  // namespace

AddressUse ListenerAddressUse() {
#ifdef _WIN32
  return {.reuse_address = false, .exclusive_address_use = true};
#else
  return {.reuse_address = true, .exclusive_address_use = false};
#endif
}

boost::system::error_code SetListenerOptions(boost::asio::ip::tcp::acceptor& acceptor) {
  const AddressUse use = ListenerAddressUse();
  boost::system::error_code ec;
  if (use.reuse_address) acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
#ifdef _WIN32
  if (!ec && use.exclusive_address_use)
    acceptor.set_option(IntOption<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(1), ec);
#endif
  return ec;
}

void SetConnectionOptions(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;  // an option that cannot be set leaves the system's default
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
  socket.set_option(boost::asio::socket_base::keep_alive(true), ec);
  constexpr int kProbeSeconds = 15;  // idle time before the first probe, and between probes
#if defined(_WIN32)
  tcp_keepalive probes{1, kProbeSeconds * 1000, kProbeSeconds * 1000};
  DWORD returned = 0;
  ::WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0,
             &returned, nullptr, nullptr);
#elif defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
  socket.set_option(TcpIntOption<TCP_KEEPIDLE>(kProbeSeconds), ec);
  socket.set_option(TcpIntOption<TCP_KEEPINTVL>(kProbeSeconds), ec);
#endif
}

}  // namespace tarq::http::detail
