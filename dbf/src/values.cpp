// Decoding of DBF field values and the Julian day conversion (Fliegel and Van Flandern).
#include "tarq/dbf/values.h"

#include <charconv>
#include <cstring>

namespace tarq::dbf {
namespace {

bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

template <class T>
T LoadLittle(std::string_view raw) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, raw.data(), sizeof(T));
  std::uint64_t v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | b[i];
  T out;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out, &v, 8);
  } else {
    auto narrow = static_cast<std::uint32_t>(v);
    std::memcpy(&out, &narrow, sizeof(T));
  }
  return out;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Date DateFromJulian(std::int32_t julian_day) {
  if (julian_day <= 0) return {};
  std::int64_t l = std::int64_t{julian_day} + 68569;
  const std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int64_t j = 80 * l / 2447;
  const std::int64_t day = l - 2447 * j / 80;
  l = j / 11;
  const std::int64_t month = j + 2 - 12 * l;
  const std::int64_t year = 100 * (n - 49) + i + l;
  return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

std::int32_t JulianFromDate(const Date& d) {
  if (d.empty()) return 0;
  const std::int64_t y = d.year, m = d.month, day = d.day;
  const std::int64_t a = (m - 14) / 12;
  return static_cast<std::int32_t>((1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
                                   (3 * ((y + 4900 + a) / 100)) / 4 + day - 32075);
}

std::optional<double> DecodeNumber(std::string_view raw) {
  const auto first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0.0;
  const auto last = raw.find_last_not_of(' ');
  std::string_view s = raw.substr(first, last - first + 1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Only decimal digits, a sign, a point and an exponent: "inf", "nan" and the like are not
  // numbers the ERP writes.
  if (s.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<Date> DecodeDate(std::string_view raw) {
  if (IsBlank(raw)) return Date{};
  if (raw.size() != 8) return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < widths[p]; ++k, ++pos) {
      const char c = raw[pos];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const Date d{parts[0], parts[1], parts[2]};
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > DaysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

std::optional<bool> DecodeLogical(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  switch (raw.front()) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return false;
    default:
      return std::nullopt;
  }
}

std::int32_t DecodeInteger(std::string_view raw) { return LoadLittle<std::int32_t>(raw); }
double DecodeDouble(std::string_view raw) { return LoadLittle<double>(raw); }
std::int64_t DecodeCurrency(std::string_view raw) { return LoadLittle<std::int64_t>(raw); }

DateTime DecodeDateTime(std::string_view raw) {
  const std::int32_t day = LoadLittle<std::int32_t>(raw.substr(0, 4));
  std::int32_t ms = LoadLittle<std::int32_t>(raw.substr(4, 4));
  if (day <= 0) return {};
  if (ms < 0 || ms >= 86'400'000) ms = 0;
  DateTime t;
  t.date = DateFromJulian(day);
  t.hour = ms / 3'600'000;
  t.minute = ms / 60'000 % 60;
  t.second = ms / 1000 % 60;
  t.millisecond = ms % 1000;
  return t;
}

std::optional<std::uint32_t> DecodeMemoBlock(std::string_view raw) {
  if (raw.size() == 4) return LoadLittle<std::uint32_t>(raw);
  if (IsBlank(raw)) return 0;
  const auto first = raw.find_first_not_of(' ');
  const auto last = raw.find_last_not_of(' ');
  std::uint32_t block = 0;
  const char* begin = raw.data() + first;
  const char* end = raw.data() + last + 1;
  const auto [p, ec] = std::from_chars(begin, end, block);
  if (ec != std::errc() || p != end) return std::nullopt;
  return block;
}

}  // namespace tarq::dbf
