// The options every client connection gets: no delay for small answers, and TCP keep-alive
// probes that find dead peers (there are no time-outs on requests).
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace tarq::http::detail {

void SetConnectionOptions(boost::asio::ip::tcp::socket& socket);

}  // namespace tarq::http::detail
