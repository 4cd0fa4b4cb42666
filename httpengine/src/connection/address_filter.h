// Which clients may connect: a list of addresses and CIDR ranges, IPv4 and IPv6
// ("192.168.1.0/24, 10.0.0.7 fd00::/8"). An empty list lets everyone in. IPv4 clients that reach
// an IPv6 socket (as ::ffff:a.b.c.d) are judged by their IPv4 address.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string_view>
#include <vector>

#include "tarq/error.h"

namespace tarq::http::detail {

class AddressFilter {
 public:
  AddressFilter() = default;  // everyone

  // Reads a list whose entries are separated by commas or blanks. A malformed entry is an error
  // that names it.
  static Expected<AddressFilter> Parse(std::string_view list);

  bool Allows(const boost::asio::ip::address& client) const;

 private:
  struct Range {
    boost::asio::ip::address_v6::bytes_type net{};  // IPv4 as IPv4-mapped IPv6
    unsigned prefix = 0;                            // leading bits that must match
  };
  std::vector<Range> ranges_;
};

}  // namespace tarq::http::detail
