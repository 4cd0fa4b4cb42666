// Padding of keys and trimming of database texts.
#include <gtest/gtest.h>

#include "controllers/text.h"
#include "controllers/trim.h"
#include "utils/misc.h"

namespace tarq {
namespace {

TEST(PadLeft, PadsByBytesAndNeverCuts) {
  struct Case {
    std::string text;
    int width;
    std::string out;
  } cases[] = {
      {"7", 5, "    7"},       {"", 3, "   "},        {"12345", 5, "12345"},
      {"123456", 5, "123456"}, {"Ñ", 3, " \xC3\x91"}, {" 1", 4, "   1"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::PadLeft(c.text, c.width, " "), c.out) << c.text;
  EXPECT_EQ(utils::PadTimes("ab", 3), "ababab");
  EXPECT_EQ(utils::PadTimes("ab", 0), "");
  EXPECT_EQ(utils::PadTimes("ab", -2), "");
}

TEST(Trim, AsciiUnicodeAndInvalidBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0"
       "a\xE3\x80\x80",
       "a"},  // no-break space, ideographic space
      {"\xA0"
       "a\xA0",
       "\xA0"
       "a\xA0"},  // a lone 0xA0 is not UTF-8, so not white space
      {"a b", "a b"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(controllers::trim(c.in), c.out);
}

TEST(Text, UpperAndReplace) {
  EXPECT_EQ(controllers::ToUpper("pegj800101xy2"), "PEGJ800101XY2");
  EXPECT_EQ(controllers::ToUpper("ñ&é"), "Ñ&É");
  EXPECT_EQ(controllers::ReplaceAll("A&B&&", "&", "-"), "A-B--");
}

}  // namespace
}  // namespace tarq
