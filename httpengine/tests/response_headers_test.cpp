// The answer's header fields: order, replacement, names without regard to case, and memory kept
// from one answer to the next.
#include "response_headers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarq::http::detail {
namespace {

std::string Written(const ResponseHeaders& h) {
  std::string out;
  for (const ResponseHeaders::Field& f : h) out += f.name + ": " + f.value + "\n";
  return out;
}

TEST(ResponseHeaders, KeepTheOrderSetAndReplaceByName) {
  ResponseHeaders h;
  h.Set("A", "1");
  h.Set("Content-Type", " text/plain\t");
  h.Set("B", "2");
  h.Set("a", "3");  // replaces "A" and goes last, spelt as now
  EXPECT_EQ(Written(h), "Content-Type: text/plain\nB: 2\na: 3\n");
  ASSERT_NE(h.Find("CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*h.Find("content-type"), "text/plain");
  EXPECT_EQ(h.Find("C"), nullptr);

  h.Erase("content-type");
  EXPECT_EQ(Written(h), "B: 2\na: 3\n");
  EXPECT_THROW(h.Set("X", std::string(65534, 'v')), std::length_error);
  EXPECT_THROW(h.Set(std::string(65534, 'n'), "v"), std::length_error);
  h.Set("X", std::string(65533, 'v'));
  EXPECT_EQ(h.size(), 3u);
}

TEST(ResponseHeaders, ClearedFieldsAreReusedWithTheirMemory) {
  ResponseHeaders h;
  h.Set("Access-Control-Allow-Origin", "a value longer than a short string holds");
  const char* storage = h.begin()->value.data();
  h.Clear();
  EXPECT_EQ(h.size(), 0u);
  EXPECT_EQ(h.begin(), h.end());
  h.Set("Access-Control-Allow-Origin", "*");
  EXPECT_EQ(h.begin()->value.data(), storage);
  EXPECT_EQ(Written(h), "Access-Control-Allow-Origin: *\n");
}

}  // namespace
}  // namespace tarq::http::detail
