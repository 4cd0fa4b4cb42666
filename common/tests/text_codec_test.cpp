// UTF-8, UTF-16 and Windows-1252 conversions.
#include "tarq/text_codec.h"

#include <gtest/gtest.h>

namespace tarq::text {
namespace {

TEST(TextCodec, Windows1252BothWays) {
  EXPECT_EQ(Cp1252ToUtf8("PI\xD1"
                         "A \x80 \x81"),
            "PI\xC3\x91"
            "A \xE2\x82\xAC \xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToCp1252("PIÑA € \xE2\x98\x83 \xFF"),
            "PI\xD1"
            "A \x80 ? ?");
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16("\xD1\x80z")), "\xD1\x80z");
}

TEST(TextCodec, Utf8AndUtf16) {
  const std::string smile = "\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8ToUtf16(smile), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("añ" + smile)), "añ" + smile);
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), std::u16string({u'a', 0xFFFD}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string({0xD800, u'x'})), "\xEF\xBF\xBDx");
  char32_t cp = 0;
  EXPECT_EQ(DecodeUtf8("\xC0\x80", 0, &cp), 0u);      // overlong
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80", 0, &cp), 0u);  // surrogate
  EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC", 0, &cp), 3u);
  EXPECT_EQ(cp, U'€');
}

}  // namespace
}  // namespace tarq::text
