// Times as the engine writes and reads them: HTTP dates (written, and read in their three
// forms), the request log's time stamp and durations.
#include "time_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "text_util.h"

namespace tarq::http::detail {

namespace {

constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  bool Literal(std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  }
  bool Digits(int min_n, int max_n, int* v) {
    int n = 0;
    int value = 0;
    while (n < max_n && i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i, ++n;
    }
    if (n < min_n) return false;
    *v = value;
    return true;
  }
  template <std::size_t N>
  bool Name(const std::array<const char*, N>& names, int* index) {
    for (std::size_t k = 0; k < N; ++k) {
      std::string_view name = names[k];
      if (i + name.size() <= s.size() && EqualsIgnoreCase(s.substr(i, name.size()), name)) {
        i += name.size();
        *index = static_cast<int>(k);
        return true;
      }
    }
    return false;
  }
  bool Clock(int* h, int* m, int* sec) {
    return Digits(1, 2, h) && Literal(":") && Digits(2, 2, m) && Literal(":") && Digits(2, 2, sec);
  }
  bool Zone() {
    std::size_t start = i;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') ++i;
    return i - start >= 3;
  }
  bool AtEnd() const { return i == s.size(); }
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<std::time_t> MakeTime(int year, int month, int day, int h, int m, int s) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11 || day < 1 || h > 23 || m > 59 || s > 59) return std::nullopt;
  int mdays = kDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
  if (day > mdays) return std::nullopt;
  // Counted in 64 bits. A time that time_t cannot hold (a 32-bit time_t ends in January 2038)
  // becomes its nearest end, so that comparing it with a file's time gives the answer a wider
  // time_t would.
  namespace chrono = std::chrono;
  const chrono::sys_days date{chrono::year{year} / (month + 1) / day};
  const std::int64_t at =
      (chrono::sys_seconds{date} + chrono::hours{h} + chrono::minutes{m} + chrono::seconds{s})
          .time_since_epoch()
          .count();
  constexpr std::int64_t kFirst = std::numeric_limits<std::time_t>::min();
  constexpr std::int64_t kLast = std::numeric_limits<std::time_t>::max();
  return static_cast<std::time_t>(std::clamp(at, kFirst, kLast));
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kShortDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  int wd, day, mon, year, h, m, s;
  {  // RFC 1123: "Mon, 02 Jan 2006 15:04:05 GMT"
    Scanner sc{text};
    if (sc.Name(kShortDays, &wd) && sc.Literal(", ") && sc.Digits(2, 2, &day) && sc.Literal(" ") &&
        sc.Name(kMonths, &mon) && sc.Literal(" ") && sc.Digits(4, 4, &year) && sc.Literal(" ") &&
        sc.Clock(&h, &m, &s) && sc.Literal(" GMT") && sc.AtEnd()) {
      return MakeTime(year, mon, day, h, m, s);
    }
  }
  {  // RFC 850: "Monday, 02-Jan-06 15:04:05 MST"
    Scanner sc{text};
    if (sc.Name(kLongDays, &wd) && sc.Literal(", ") && sc.Digits(2, 2, &day) && sc.Literal("-") &&
        sc.Name(kMonths, &mon) && sc.Literal("-") && sc.Digits(2, 2, &year) && sc.Literal(" ") &&
        sc.Clock(&h, &m, &s) && sc.Literal(" ") && sc.Zone() && sc.AtEnd()) {
      year += year >= 69 ? 1900 : 2000;
      return MakeTime(year, mon, day, h, m, s);
    }
  }
  {  // asctime: "Mon Jan _2 15:04:05 2006"
    Scanner sc{text};
    if (sc.Name(kShortDays, &wd) && sc.Literal(" ") && sc.Name(kMonths, &mon) && sc.Literal(" ")) {
      sc.Literal(" ");
      if (sc.Digits(1, 2, &day) && sc.Literal(" ") && sc.Clock(&h, &m, &s) && sc.Literal(" ") &&
          sc.Digits(4, 4, &year) && sc.AtEnd()) {
        return MakeTime(year, mon, day, h, m, s);
      }
    }
  }
  return std::nullopt;
}

std::string LogTimestamp(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d - %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// Integer part, then the fraction of `prec` digits without its trailing zeros.
std::string Frac(std::uint64_t v, int prec) {
  std::uint64_t div = 1;
  for (int k = 0; k < prec; ++k) div *= 10;
  std::string out = std::to_string(v / div);
  std::string frac = std::to_string(v % div);
  frac.insert(0, static_cast<std::size_t>(prec) - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t v = d.count();
  if (v == 0) return "0s";
  bool neg = v < 0;
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::string out;
  if (u < 1000000000ULL) {
    if (u < 1000) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000) {
      out = Frac(u, 3) + "\xC2\xB5s";
    } else {
      out = Frac(u, 6) + "ms";
    }
  } else {
    std::uint64_t secs = u / 1000000000ULL;
    std::string sec_text = Frac(secs % 60 * 1000000000ULL + u % 1000000000ULL, 9) + "s";
    std::uint64_t mins = secs / 60;
    if (mins > 0) {
      std::uint64_t hours = mins / 60;
      out = (hours > 0 ? std::to_string(hours) + "h" : "") + std::to_string(mins % 60) + "m";
    }
    out += sec_text;
  }
  return neg ? "-" + out : out;
}

}  // namespace tarq::http::detail
