/*
 * Checks the HTTP text helpers by feeding literal input to each and comparing the result with a
 * literal expected value. The cases cover path and query decoding, output escaping, dates,
 * durations, content types and byte ranges. Parsers that can refuse input return a value that
 * tests false on failure, so a refusal stays distinct from an empty or zero result. The tests
 * share no state and can run in any order.
 */
#include "text_util.h"
#include "byte_range.h"
#include "content_type.h"
#include "time_text.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

TEST(TextUtil, DecodePath) {
  // A plus sign stays literal in a path, whereas QueryValue below turns it into a space.
  EXPECT_EQ(DecodePath("/a%20b/c+d"), "/a b/c+d");
  // Dot segments are decoded but not resolved, so a caller looking for ".." must inspect the
  // decoded text.
  EXPECT_EQ(DecodePath("/%2e%2E/x"), "/../x");
  EXPECT_EQ(DecodePath("/caf%C3%A9"), "/caf\xC3\xA9");
  EXPECT_FALSE(DecodePath("/a%zz"));
  EXPECT_FALSE(DecodePath("/a%2"));
}

TEST(TextUtil, QueryValue) {
  std::string_view q = "sucursal=3&x=a+b&x=second&e=%41%42&empty=&flag&bad=%zz&semi=1;2&k%20=v";
  EXPECT_EQ(QueryValue(q, "sucursal"), "3");
  // The first of two x pairs wins, so "second" is not returned.
  EXPECT_EQ(QueryValue(q, "x"), "a b");
  EXPECT_EQ(QueryValue(q, "e"), "AB");
  EXPECT_EQ(QueryValue(q, "empty"), "");
  // A key without "=" counts as present with an empty value, unlike "missing" below.
  EXPECT_EQ(QueryValue(q, "flag"), "");
  EXPECT_FALSE(QueryValue(q, "bad"));
  // A raw semicolon makes the pair unusable; it neither separates pairs nor ends up in the value.
  EXPECT_FALSE(QueryValue(q, "semi"));
  // Keys are decoded before the comparison, so k%20 matches "k ".
  EXPECT_EQ(QueryValue(q, "k "), "v");
  EXPECT_FALSE(QueryValue(q, "missing"));
  EXPECT_FALSE(QueryValue("", "x"));
}

TEST(TextUtil, Escapes) {
  EXPECT_EQ(EscapeHrefPath("a b?#%.pdf"), "a%20b%3F%23%25.pdf");
  EXPECT_EQ(EscapeHrefPath("dir/"), "dir/");
  // Without the "./" prefix, a browser would read "a:" as a URL scheme.
  EXPECT_EQ(EscapeHrefPath("a:b"), "./a:b");
  EXPECT_EQ(EscapeHrefPath("caf\xC3\xA9"), "caf%C3%A9");
  EXPECT_EQ(EscapeHrefPath("$&+,;=@~-_."), "$&+,;=@~-_.");
  EXPECT_EQ(EscapeHtml("<a href=\"x\">&'"), "&lt;a href=&#34;x&#34;&gt;&amp;&#39;");
  // The stray byte \xff becomes a visible escape, while the valid UTF-8 pair C3 A9 passes through.
  EXPECT_EQ(QuoteText("/a b\"\\\n\x01\xff\xC3\xA9"), "\"/a b\\\"\\\\\\n\\x01\\xff\xC3\xA9\"");
  EXPECT_EQ(CanonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("ACCESS-CONTROL-ALLOW-ORIGIN"), "Access-Control-Allow-Origin");
  // A space cannot occur in a header name, so the text comes back unchanged.
  EXPECT_EQ(CanonicalHeaderKey("bad header"), "bad header");
  for (const char* key : {"Content-Type", "Etag", "X-1", "Www-Authenticate"})
    EXPECT_TRUE(IsCanonicalHeaderKey(key)) << key;
  for (const char* key : {"content-type", "ETag", "X-a"}) EXPECT_FALSE(IsCanonicalHeaderKey(key));
}

TEST(TextUtil, HttpDates) {
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(1136214245), "Mon, 02 Jan 2006 15:04:05 GMT");
  EXPECT_EQ(ParseHttpDate("Mon, 02 Jan 2006 15:04:05 GMT"), 1136214245);
  EXPECT_EQ(ParseHttpDate("Monday, 02-Jan-06 15:04:05 GMT"), 1136214245);
  EXPECT_EQ(ParseHttpDate("Mon Jan  2 15:04:05 2006"), 1136214245);
  // Past a 32-bit time_t's end (January 2038) and before 1970: still later, or earlier, than
  // every file time.
  EXPECT_GT(ParseHttpDate("Sat, 01 Jan 2050 00:00:00 GMT"),
            ParseHttpDate("Tue, 19 Jan 2038 03:14:06 GMT"));
  // 1966 begins 1461 days before the epoch, which is -126230400 seconds; this is one second
  // earlier.
  EXPECT_EQ(ParseHttpDate("Fri, 31 Dec 1965 23:59:59 GMT"), -126230401);
  EXPECT_FALSE(ParseHttpDate("Mon, 02 Jan 2006 15:04:05 UTC"));
  // An impossible day is refused, not rolled over into March.
  EXPECT_FALSE(ParseHttpDate("Mon, 31 Feb 2006 15:04:05 GMT"));
  EXPECT_FALSE(ParseHttpDate("yesterday"));
  EXPECT_FALSE(ParseHttpDate(""));
}

TEST(TextUtil, Durations) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(FormatDuration(nanoseconds(512)), "512ns");
  EXPECT_EQ(FormatDuration(nanoseconds(1500)), "1.5\xC2\xB5s");
  EXPECT_EQ(FormatDuration(nanoseconds(12345678)), "12.345678ms");
  EXPECT_EQ(FormatDuration(nanoseconds(2000000)), "2ms");
  EXPECT_EQ(FormatDuration(nanoseconds(2500000000)), "2.5s");
  EXPECT_EQ(FormatDuration(nanoseconds(63000000000)), "1m3s");
  // Zero minutes and seconds are still written once a larger unit is present.
  EXPECT_EQ(FormatDuration(nanoseconds(3600000000000)), "1h0m0s");
}

TEST(TextUtil, ContentTypes) {
  EXPECT_EQ(ContentTypeByExtension("site.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeByExtension("/x/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeByExtension("f.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeByExtension("a.pdf"), "application/pdf");
  EXPECT_EQ(ContentTypeByExtension("noext"), "");
  // Only a dot in the last path segment starts an extension.
  EXPECT_EQ(ContentTypeByExtension("dir.d/noext"), "");
  EXPECT_EQ(DetectContentType("  <!DOCTYPE html><p>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("<html>"), "text/html; charset=utf-8");
  EXPECT_EQ(DetectContentType("<?xml version"), "text/xml; charset=utf-8");
  EXPECT_EQ(DetectContentType("%PDF-1.4"), "application/pdf");
  EXPECT_EQ(DetectContentType("\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(DetectContentType("\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(DetectContentType("GIF89a"), "image/gif");
  EXPECT_EQ(DetectContentType("hello, world\n"), "text/plain; charset=utf-8");
  // The explicit length keeps the NUL byte, which marks the data as binary; a plain literal would
  // end at "a".
  EXPECT_EQ(DetectContentType(std::string("a\0b", 3)), "application/octet-stream");
  EXPECT_EQ(DetectContentType(""), "text/plain; charset=utf-8");
}

TEST(TextUtil, Ranges) {
  // The vector is reused throughout, so these checks also rely on a successful parse replacing the
  // earlier ranges.
  std::vector<ByteRange> r;
  EXPECT_EQ(ParseRange("", 10, &r), RangeParse::kOk);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(ParseRange("bytes=0-3", 10, &r), RangeParse::kOk);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].start, 0);
  EXPECT_EQ(r[0].length, 4);
  EXPECT_EQ(r[0].ContentRange(10), "bytes 0-3/10");
  EXPECT_EQ(ParseRange("bytes=-3", 10, &r), RangeParse::kOk);
  // A suffix range counts back from the end: 10 - 3 = 7.
  EXPECT_EQ(r[0].start, 7);
  EXPECT_EQ(r[0].length, 3);
  EXPECT_EQ(ParseRange("bytes=5-", 10, &r), RangeParse::kOk);
  EXPECT_EQ(r[0].length, 5);
  EXPECT_EQ(ParseRange("bytes=5-100", 10, &r), RangeParse::kOk);
  EXPECT_EQ(r[0].length, 5);
  EXPECT_EQ(ParseRange("bytes=-100", 10, &r), RangeParse::kOk);
  EXPECT_EQ(r[0].start, 0);
  EXPECT_EQ(ParseRange("bytes=0-1, 4-5", 10, &r), RangeParse::kOk);
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(ParseRange("bytes=10-", 10, &r), RangeParse::kNoOverlap);
  // A range starting at the end is dropped when another one fits; alone, it gives kNoOverlap.
  EXPECT_EQ(ParseRange("bytes=10-,0-1", 10, &r), RangeParse::kOk);
  EXPECT_EQ(r.size(), 1u);
  for (const char* bad :
       {"bits=0-1", "bytes=5", "bytes=3-1", "bytes=-", "bytes=a-b", "bytes=--1", "bytes=-1-"}) {
    EXPECT_EQ(ParseRange(bad, 10, &r), RangeParse::kInvalid) << bad;
  }
}

}  // namespace
}  // namespace tarq::http::detail
