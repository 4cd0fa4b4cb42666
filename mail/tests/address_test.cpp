// RFC 5322 mailbox parsing: what the envelope gets, and what is refused.
#include <utility>

#include <gtest/gtest.h>

#include "tarq/mail/address.h"

namespace tarq::mail {
namespace {

struct Good {
  const char* text;
  const char* name;
  const char* address;
};

TEST(ParseAddress, AcceptsOneMailbox) {
  const Good cases[] = {
      {"ana@example.com", "", "ana@example.com"},
      {"  ana.maria+kiosk@mail.example.com  ", "", "ana.maria+kiosk@mail.example.com"},
      {"Ana Pérez <ana@example.com>", "Ana Pérez", "ana@example.com"},
      {"\"Pérez, Ana\" <ana@example.com>", "Pérez, Ana", "ana@example.com"},
      {"<ana@example.com>", "", "ana@example.com"},
      {"ana@example.com (caja 2)", "", "ana@example.com"},
      {"\"ana lopez\"@example.com", "", "\"ana lopez\"@example.com"},
      {"root@[192.168.0.1]", "", "root@[192.168.0.1]"},
      {"O'Brien & Hijos <ventas@obrien.mx>", "O'Brien & Hijos", "ventas@obrien.mx"},
  };
  for (const auto& c : cases) {
    auto a = ParseAddress(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error().text();
    EXPECT_EQ(a->name, c.name) << c.text;
    EXPECT_EQ(a->address, c.address) << c.text;
  }
}

TEST(ParseAddress, RefusesAnythingButOneMailbox) {
  const char* cases[] = {
      "",
      "ana",
      "ana@",
      "@example.com",
      "ana@example.com;pedro@example.com",  // two customers in one field
      "ana@example.com, pedro@example.com",
      "ana@@example.com",
      ".ana@example.com",
      "ana..maria@example.com",
      "Ana <ana@example.com",
      "Ana ana@example.com",
      "amigos: ana@example.com;",
      "ana@example.com\r\nBcc: x@example.com",
      "ana@example.com\n",
      "\"unclosed@example.com",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseAddress(text)) << '"' << text << '"';
}

TEST(MaskAddress, ShowsWhichAddressNotTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"ana@example.com", "a***@example.com"},
      {"\"a@b\"@example.com", "\"***@example.com"},  // the last "@" begins the domain
      {"x@y", "x***@y"},
      {"nobody", "***"},
      {"@example.com", "***"},
      {"ana@", "***"},
      {"", "***"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(MaskAddress(address), shown) << address;
}

}  // namespace
}  // namespace tarq::mail
