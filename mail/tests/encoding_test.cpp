// Encoded words, header folding and quoted-printable, checked against their RFC rules.
#include <gtest/gtest.h>

#include <sstream>

#include "encoding.h"

namespace tarq::mail::detail {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(EncodeHeaderValue, PlainAsciiStaysAsItIs) {
  EXPECT_EQ(EncodeHeaderValue("Factura: A123 - TIENDA\tX"), "Factura: A123 - TIENDA\tX");
}

TEST(EncodeHeaderValue, NonAsciiBecomesQWords) {
  EXPECT_EQ(EncodeHeaderValue("Factura: A1 - PEÑA"), "=?UTF-8?Q?Factura:_A1_-_PE=C3=91A?=");
  EXPECT_EQ(EncodeHeaderValue("a=b?c_d é"), "=?UTF-8?Q?a=3Db=3Fc=5Fd_=C3=A9?=");
}

TEST(EncodeHeaderValue, LongValuesSplitIntoWordsOfAtMost75WithoutCuttingACharacter) {
  std::string value;
  for (int i = 0; i < 40; ++i) value += "Ñandú ";
  const std::string encoded = EncodeHeaderValue(value);
  std::istringstream words(encoded);
  std::string word, decoded;
  int count = 0;
  while (words >> word) {
    ++count;
    EXPECT_LE(word.size(), 75u) << word;
    ASSERT_EQ(word.substr(0, 10), "=?UTF-8?Q?");
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    // Each word must decode to whole UTF-8 characters: it never ends inside a sequence.
    const std::string body = word.substr(10, word.size() - 12);
    std::string bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '=') {
        bytes += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        bytes += body[i] == '_' ? ' ' : body[i];
      }
    }
    const auto last = static_cast<unsigned char>(bytes.back());
    EXPECT_TRUE(last < 0x80 || (last & 0xC0) == 0x80) << word;
    decoded += bytes;
  }
  EXPECT_GT(count, 1);
  EXPECT_EQ(decoded, value);
}

TEST(HeaderLine, FoldsAtBlanksWithin76Columns) {
  std::string value;
  for (int i = 0; i < 30; ++i) value += "palabra ";
  value += "fin";
  const std::string line = HeaderLine("Subject", value);
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  const auto lines = Lines(line.substr(0, line.size() - 2));
  ASSERT_GT(lines.size(), 1u);
  std::string unfolded;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 76u) << l;
    unfolded += l;  // unfolding removes the CRLF only
  }
  EXPECT_EQ(unfolded, "Subject: " + value);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], ' ');
}

TEST(HeaderLine, KeepsAnUnbreakableValueWholeAndTheValuesOwnFold) {
  const std::string long_word(100, 'x');
  EXPECT_EQ(HeaderLine("To", long_word), "To: " + long_word + "\r\n");
  EXPECT_EQ(HeaderLine("Content-Type", "multipart/mixed;\r\n boundary=ab"),
            "Content-Type: multipart/mixed;\r\n boundary=ab\r\n");
}

struct QpCase {
  const char* in;
  const char* out;
};

TEST(EncodeQuotedPrintable, FollowsRfc2045) {
  const QpCase cases[] = {
      {"hola", "hola"},
      {"a=b", "a=3Db"},
      {"línea", "l=C3=ADnea"},
      {"uno\ndos\r\ntres", "uno\r\ndos\r\ntres"},
      {"fin con blanco \nx\t", "fin con blanco=20\r\nx=09"},
      {"texto\n", "texto\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\rb", "a=0Db"},
      {".punto", ".punto"},  // dot-stuffing is the SMTP layer's job
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(EncodeQuotedPrintable, SoftBreaksKeepLinesWithin76AndNeverSplitAnEscape) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "añ=";
  const std::string encoded = EncodeQuotedPrintable(text + "\n" + std::string(76, 'z'));
  std::string decoded;
  for (const auto& l : Lines(encoded)) {
    EXPECT_LE(l.size(), 76u) << l;
    for (std::size_t at = l.find('='); at != std::string::npos; at = l.find('=', at + 1))
      EXPECT_TRUE(at + 1 == l.size() || at + 3 <= l.size()) << l;
  }
  // A line of exactly 76 characters needs no soft break.
  EXPECT_EQ(Lines(encoded).back(), std::string(76, 'z'));
}

}  // namespace
}  // namespace tarq::mail::detail
