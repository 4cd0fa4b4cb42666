// The client address filter: every address is compared as 16 bytes, IPv4 as IPv4-mapped IPv6.
#include "address_filter.h"

#include <charconv>
#include <string>

namespace tarq::http::detail {

namespace ip = boost::asio::ip;

namespace {

constexpr unsigned kMappedPrefix = 96;  // ::ffff:0:0/96 holds the IPv4-mapped addresses

ip::address_v6::bytes_type Bytes(const ip::address& a) {
  if (a.is_v4()) return ip::make_address_v6(ip::v4_mapped, a.to_v4()).to_bytes();
  return a.to_v6().to_bytes();
}

bool PrefixMatches(const ip::address_v6::bytes_type& a, const ip::address_v6::bytes_type& b,
                   unsigned prefix) {
  std::size_t i = 0;
  for (; prefix >= 8; prefix -= 8, ++i) {
    if (a[i] != b[i]) return false;
  }
  if (prefix == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xFF00u >> prefix);
  return (a[i] & mask) == (b[i] & mask);
}

// An IPv4 address written in full: four decimal parts of one to three digits. Some systems'
// address parsers also take shorthand such as "10.1" (10.0.0.1), which a list of allowed
// clients must not read as an address of its own choosing.
bool IsFullIpv4(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

}  // namespace

Expected<AddressFilter> AddressFilter::Parse(std::string_view list) {
  AddressFilter filter;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t end = list.find_first_of(", \t\r\n", pos);
    std::string_view entry = list.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? list.size() : end + 1;
    if (entry.empty()) continue;
    auto bad = [&] {
      return Error("TARQ_ALLOW_FROM: \"" + std::string(entry) +
                   "\" is not an address or a range such as 192.168.1.0/24");
    };
    std::string_view address_text = entry;
    std::string_view prefix_text;
    if (std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
      address_text = entry.substr(0, slash);
      prefix_text = entry.substr(slash + 1);
      if (prefix_text.empty()) return bad();
    }
    boost::system::error_code ec;
    const ip::address address = ip::make_address(std::string(address_text), ec);
    if (ec || (address.is_v4() && !IsFullIpv4(address_text))) return bad();
    const unsigned bits = address.is_v4() ? 32 : 128;
    unsigned prefix = bits;
    if (!prefix_text.empty()) {
      auto [end_ptr, err] =
          std::from_chars(prefix_text.data(), prefix_text.data() + prefix_text.size(), prefix);
      if (err != std::errc() || end_ptr != prefix_text.data() + prefix_text.size() ||
          prefix > bits) {
        return bad();
      }
    }
    filter.ranges_.push_back(
        Range{Bytes(address), address.is_v4() ? kMappedPrefix + prefix : prefix});
  }
  // Only separators: a slip, never "everyone", which only the empty setting means.
  if (filter.ranges_.empty() && !list.empty())
    return Error("TARQ_ALLOW_FROM: \"" + std::string(list) +
                 "\" holds no address; leave it empty to let every client in");
  return filter;
}

bool AddressFilter::Allows(const ip::address& client) const {
  if (ranges_.empty()) return true;
  const auto bytes = Bytes(client);
  for (const Range& r : ranges_) {
    if (PrefixMatches(bytes, r.net, r.prefix)) return true;
  }
  return false;
}

}  // namespace tarq::http::detail
