// The JSON writer's escapes and layout.
#include "tarq/json_writer.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\x91", "\"\xC3\x91\""},                  // Ñ in UTF-8 stays
      {"\xD1", R"("\ufffd")"},                       // Ñ in Windows-1252 is not UTF-8
      {"a\xE2\x82", R"("a\ufffd\ufffd")"},           // a cut sequence: one per byte
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},   // a surrogate is not valid UTF-8
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // outside the BMP stays
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JsonWriter, CompactMembersInOrder) {
  JsonWriter w;
  w.BeginObject().Member("b", "1").Member("a", 2).Key("l").Null().Key("x").BeginArray();
  w.Bool(true).Bool(false).BeginObject().EndObject().EndArray().EndObject();
  EXPECT_EQ(w.str(), R"({"b":"1","a":2,"l":null,"x":[true,false,{}]})");
  EXPECT_EQ(JsonObject1("msg", "Hello TARQAPI"), R"({"msg":"Hello TARQAPI"})");
}

}  // namespace
}  // namespace tarq
