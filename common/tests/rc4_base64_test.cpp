// RC4 against published test vectors, Base64, and the password protection round trip.
#include <gtest/gtest.h>

#include "tarq/base64.h"
#include "tarq/rc4.h"

namespace tarq {
namespace {

std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

TEST(Rc4, PublishedVectors) {
  EXPECT_EQ(Hex(Rc4("Key", "Plaintext")), "BBF316E8D940AF0AD3");
  EXPECT_EQ(Hex(Rc4("Wiki", "pedia")), "1021BF0420");
  EXPECT_EQ(Hex(Rc4("Secret", "Attack at dawn")), "45A01F645FC35B383552544B9BF5");
}

TEST(Base64, EncodeDecode) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64::Encode(c.bytes), c.text);
    auto back = base64::Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
  EXPECT_EQ(base64::Decode("Zm9v!").error().text(), "illegal base64 data at input byte 4");
  EXPECT_FALSE(base64::Decode("Zg="));
  EXPECT_FALSE(base64::Decode("Zm9v\nYmFy"));
  EXPECT_EQ(base64::DecodeLenient("Zm9v\r\nYmFy"), "foobar");
  bool fault = false;
  EXPECT_EQ(base64::DecodeLenient("Zm9vYm!!", &fault), "foo");
  EXPECT_TRUE(fault);
}

TEST(Password, ProtectAndReveal) {
  const std::string key = "#PlumKQZ842";
  EXPECT_EQ(ProtectPassword("", key), "");
  for (std::string clear : {"secreto", "contraseña€", "x"}) {
    std::string stored = ProtectPassword(clear, key);
    EXPECT_EQ(base64::Decode(stored)->size(), clear.size());
    EXPECT_EQ(*RevealPassword(stored, key), clear);
  }
  EXPECT_FALSE(RevealPassword("not base64!", key));
}

}  // namespace
}  // namespace tarq
