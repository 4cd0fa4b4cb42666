// The address Engine::Run listens on: "host:port" or ":port", read and resolved with the error
// texts the service log shows ("listen tcp: address 99999: invalid port").
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::http::detail {

struct ListenAddress {
  std::optional<boost::asio::ip::address> ip;  // empty: every interface
  unsigned short port = 0;                     // 0: a free port
};

// Reads and resolves `address` (host names and service names through the system's resolver).
Expected<ListenAddress> ResolveListenAddress(boost::asio::io_context& ioc,
                                             std::string_view address);

// "ip:port", "[v6]:port" or ":port" for the log and error texts.
std::string EndpointText(const std::optional<boost::asio::ip::address>& ip, unsigned short port);

// A system error's text as the log writes it: the system's message, first letter in lower case.
std::string ErrorText(const boost::system::error_code& ec);

}  // namespace tarq::http::detail
