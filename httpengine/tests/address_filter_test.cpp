// The client address filter: which addresses a list of addresses and ranges lets in, and which
// lists are refused.
#include "address_filter.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

bool Allows(const std::string& list, const std::string& client) {
  auto filter = AddressFilter::Parse(list);
  EXPECT_TRUE(filter) << list << ": " << filter.error().text();
  return filter && filter->Allows(boost::asio::ip::make_address(client));
}

TEST(AddressFilter, Matches) {
  struct {
    const char* list;
    const char* client;
    bool allowed;
  } cases[] = {
      {"", "203.0.113.9", true},  // empty: everyone
      {"", "2001:db8::1", true},
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.8", false},
      {"192.168.1.0/24", "192.168.1.200", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.77/24", "192.168.1.1", true},  // host bits of the range are ignored
      {"10.0.0.0/8", "10.255.0.1", true},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"0.0.0.0/0", "198.51.100.1", true},
      {"0.0.0.0/0", "2001:db8::1", false},      // an IPv4 range holds no IPv6 client
      {"127.0.0.1", "::ffff:127.0.0.1", true},  // IPv4 client on an IPv6 socket
      {"::ffff:10.0.0.0/104", "10.1.2.3", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/127", "2001:db8::1", true},
      {"2001:db8::/127", "2001:db8::2", false},
      {"::/0", "2001:db8::1", true},
      {"10.0.0.1, 10.0.0.2", "10.0.0.2", true},   // commas
      {"10.0.0.1 \t10.0.0.3", "10.0.0.3", true},  // blanks
      {" ,10.0.0.1,, ", "10.0.0.1", true},
      {"10.0.0.1,fd00::/8", "192.168.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Allows(c.list, c.client), c.allowed) << "\"" << c.list << "\" " << c.client;
  }
}

TEST(AddressFilter, RefusesMalformedEntries) {
  for (const char* entry : {"kiosk.local", "10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/8x",
                            "/8", "10.0.0", "10.0.0.0/-1", "1.2.3.4/+8"}) {
    auto filter = AddressFilter::Parse(std::string("127.0.0.1 ") + entry);
    ASSERT_FALSE(filter) << entry;
    EXPECT_EQ(filter.error().text(), std::string("TARQ_ALLOW_FROM: \"") + entry +
                                         "\" is not an address or a range such as 192.168.1.0/24");
  }
}

TEST(AddressFilter, RefusesAListOfSeparatorsOnly) {
  for (const char* list : {" ", ",", " , \t", "\r\n"}) {
    auto filter = AddressFilter::Parse(list);
    ASSERT_FALSE(filter) << "\"" << list << "\"";
    EXPECT_EQ(filter.error().text(),
              std::string("TARQ_ALLOW_FROM: \"") + list +
                  "\" holds no address; leave it empty to let every client in");
  }
}

}  // namespace
}  // namespace tarq::http::detail
