// Field value decoding: numbers, dates, logicals and the Julian day conversion.
#include <gtest/gtest.h>

#include "tarq/dbf/values.h"

namespace tarq::dbf {
namespace {

// The decoders and the Julian day conversion are checked against fixed inputs, without a table
// file. The day numbers are tried in both directions. Day 0 must give the empty date.
TEST(Values, JulianDays) {
  const struct {
    std::int32_t jd;
    Date date;
  } cases[] = {{2451545, {2000, 1, 1}},
               {2415019, {1899, 12, 30}},
               {2460370, {2024, 2, 29}},
               {2299161, {1582, 10, 15}},
               {1721426, {1, 1, 1}}};
  for (const auto& c : cases) {
    EXPECT_EQ(DateFromJulian(c.jd), c.date) << c.jd;
    EXPECT_EQ(JulianFromDate(c.date), c.jd) << c.jd;
  }
  EXPECT_TRUE(DateFromJulian(0).empty());
}

// A blank number counts as 0, while text that is not a plain decimal gives no value. The inf, nan
// and hexadecimal cases are there because common C and C++ number parsers accept such spellings.
TEST(Values, Numbers) {
  const struct {
    const char* raw;
    std::optional<double> value;
  } cases[] = {
      {"    125.50", 125.5},        {"       -3", -3.0},          {"          ", 0.0},
      {"   +1.5e2", 150.0},         {"**********", std::nullopt}, {"  12a", std::nullopt},
      {"1 2", std::nullopt},        {"       inf", std::nullopt}, {"      -inf", std::nullopt},
      {"       nan", std::nullopt}, {"  infinity", std::nullopt}, {"       NAN", std::nullopt},
      {"     0x1p3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeNumber(c.raw), c.value) << '"' << c.raw << '"';
}

// Blank and invalid dates differ: eight blanks give an empty Date, but 29 February of 2023, not a
// leap year, gives nullopt. "2024-1-1" has the right length of eight, so the dashes must be what
// rejects it.
TEST(Values, DatesAndLogicals) {
  EXPECT_EQ(DecodeDate("20240229"), (Date{2024, 2, 29}));
  EXPECT_TRUE(DecodeDate("        ")->empty());
  EXPECT_EQ(DecodeDate("20230229"), std::nullopt);
  EXPECT_EQ(DecodeDate("2024-1-1"), std::nullopt);
  EXPECT_EQ(DecodeLogical("T"), true);
  EXPECT_EQ(DecodeLogical("n"), false);
  EXPECT_EQ(DecodeLogical("?"), std::nullopt);
  EXPECT_EQ(DecodeMemoBlock("        12"), 12u);
  EXPECT_EQ(DecodeMemoBlock("      x 12"), std::nullopt);
}

}  // namespace
}  // namespace tarq::dbf
