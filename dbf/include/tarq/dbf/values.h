// Decoding and encoding of DBF field values: ASCII numbers, dates, logicals, the binary
// integer, double, currency and date-time types, and the Julian day numbers they use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarq::dbf {

struct Date {
  int year = 0;  // 0: an empty date
  int month = 0;
  int day = 0;
  bool empty() const { return year == 0; }
  friend bool operator==(const Date&, const Date&) = default;
};

struct DateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool empty() const { return date.empty(); }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Julian day number <-> calendar date (2451545 is 2000-01-01). Day 0 is the empty date.
Date DateFromJulian(std::int32_t julian_day);
std::int32_t JulianFromDate(const Date& date);

// N, F: blank-padded ASCII decimal. All blanks give 0; anything that is not a decimal number
// (asterisks of an overflow, "inf", "nan", garbage) gives nothing.
std::optional<double> DecodeNumber(std::string_view raw);
// D: "YYYYMMDD"; blanks give the empty date; anything else that is not a valid date, nothing.
std::optional<Date> DecodeDate(std::string_view raw);
// L: T t Y y true, F f N n false, anything else (blank, "?") not set.
std::optional<bool> DecodeLogical(std::string_view raw);
// I (4 bytes), B (8), Y (8, scaled by 10 000), T (8). `raw` must have the type's length.
std::int32_t DecodeInteger(std::string_view raw);
double DecodeDouble(std::string_view raw);
std::int64_t DecodeCurrency(std::string_view raw);
DateTime DecodeDateTime(std::string_view raw);
// M, G: block number, binary (4 bytes) or ASCII digits (10 bytes: dBASE III, FoxPro 2); 0 for
// none/blank, nothing for garbage.
std::optional<std::uint32_t> DecodeMemoBlock(std::string_view raw);

}  // namespace tarq::dbf
