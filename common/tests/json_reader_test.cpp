// The JSON reading rules: key matching, kept fields, type faults.
#include "tarq/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarq {
namespace {

struct Rec {
  std::string port = "keep";
  std::int32_t n = 7;
  bool flag = false;
  JsonFields Fields() {
    JsonFields f("Rec");
    f.Text("port", &port).Int32("n", &n).Bool("flag", &flag);
    return f;
  }
};

TEST(JsonReader, MatchesExactThenIgnoringCase) {
  Rec r;
  auto j = ParseJson(R"({"PORT":"a","n":3,"FLAG":true,"other":1})", true);
  ASSERT_TRUE(j);
  EXPECT_EQ(r.Fields().Decode(*j), "");
  EXPECT_EQ(r.port, "a");
  EXPECT_EQ(r.n, 3);
  EXPECT_TRUE(r.flag);
}

TEST(JsonReader, WrongTypeKeepsFieldReadsOthersReportsFirst) {
  struct Case {
    const char* json;
    const char* port;
    int n;
    bool fault;
  } cases[] = {
      {R"({"port":8080,"n":5})", "keep", 5, true},
      {R"({"port":"x","n":"5"})", "x", 7, true},
      {R"({"port":"x","n":5.5})", "x", 7, true},
      {R"({"port":"x","n":2147483648})", "x", 7, true},
      {R"({"port":"x","n":-2147483648})", "x", -2147483648, false},
      {R"({"port":null,"n":null})", "keep", 7, false},
      {"null", "keep", 7, false},
  };
  for (const auto& c : cases) {
    Rec r;
    auto j = ParseJson(c.json, true);
    ASSERT_TRUE(j) << c.json;
    std::string fault = r.Fields().Decode(*j);
    EXPECT_EQ(!fault.empty(), c.fault) << c.json << ": " << fault;
    EXPECT_EQ(r.port, c.port) << c.json;
    EXPECT_EQ(r.n, c.n) << c.json;
  }
}

// Of a key given twice, in any letter case, the one last in the document counts; bytes that
// are not valid UTF-8 inside strings read as U+FFFD, one per byte.
TEST(JsonReader, LastKeyCountsAndInvalidBytesReadAsReplacement) {
  struct Case {
    std::string json;
    std::string port;
  } cases[] = {
      {R"({"port":"a","port":"b"})", "b"},
      {R"({"port":"a","PORT":"b","port":"c"})", "c"},
      {R"({"PORT":"a","port":"b","Port":"c"})", "c"},
      {R"({"port":"a","n":1,"port":null})", "keep"},
      {"{\"port\":\"PE\xD1"
       "A\"}",
       "PE\uFFFDA"},
      {"{\"port\":\"x\xE2\x82y\"}", "x\uFFFD\uFFFDy"},
      {"{\"po\xF1rt\":\"a\",\"port\":\"8080\"}", "8080"},
  };
  for (const auto& c : cases) {
    for (bool whole : {true, false}) {
      Rec r;
      auto j = ParseJson(c.json, whole);
      ASSERT_TRUE(j) << c.json << ": " << j.error().text();
      EXPECT_EQ(r.Fields().Decode(*j), "") << c.json;
      EXPECT_EQ(r.port, c.port) << c.json;
    }
  }
  // Nested records and lists are read whole.
  auto j = ParseJson(R"({"a":{"b":[1,{"c":2,"c":3}],"b2":"x"},"a":{"d":true}} rest)", false);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), R"({"a":{"d":true}})");
  auto nested = ParseJson(R"([{"k":[[],{}]},"s",1.5,-2,18446744073709551615,null])", true);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->dump(), R"([{"k":[[],{}]},"s",1.5,-2,18446744073709551615,null])");
}

TEST(JsonReader, StreamAndWholeParsing) {
  EXPECT_TRUE(ParseJson(R"({"a":1} trailing)", false));
  EXPECT_FALSE(ParseJson(R"({"a":1} trailing)", true));
  EXPECT_TRUE(ParseJson("{\"a\":1}\n  ", true));
  EXPECT_EQ(ParseJson("", false).error().text(), "EOF");
  EXPECT_EQ(ParseJson("  \n", false).error().text(), "EOF");
  EXPECT_FALSE(ParseJson(R"({"a":)", false));
}

}  // namespace
}  // namespace tarq
