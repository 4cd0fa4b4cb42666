// The MIME composer's layout; the real mail parser checks the rest in the SMTP tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tarq/mail/message.h"

#ifdef _WIN32
// The C runtime sets variables its own way; its TZ takes only the "CST6" form of zone names.
static int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
#endif

namespace tarq::mail {
namespace {

const std::string kBoundary(60, 'a');

Message Invoice(const std::string& attachment) {
  Message m;
  m.from = "facturas@tienda.mx";
  m.reply_to = "facturas@tienda.mx";
  m.to = {"ana@example.com", "pedro@example.com"};
  m.subject = "Factura: A12 - TIENDA";
  m.html_body = "<p>Hola</p>\n";
  m.attachments = {attachment};
  return m;
}

TEST(WriteMessage, WritesHeadersPartsAndBoundariesInOrder) {
  const auto path = std::filesystem::temp_directory_path() / "tarq_mail_A12.pdf";
  std::ofstream(path, std::ios::binary) << std::string(100, '\x01');
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  StringWriter out;
  ASSERT_FALSE(WriteMessage(Invoice(path.string()), {1700000000, kBoundary}, out));
  const std::string expected_head =
      "Mime-Version: 1.0\r\n"
      "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
      "From: facturas@tienda.mx\r\n"
      "Reply-To: facturas@tienda.mx\r\n"
      "To: ana@example.com, pedro@example.com\r\n"
      "Subject: Factura: A12 - TIENDA\r\n"
      "Content-Type: multipart/mixed;\r\n boundary=" +
      kBoundary +
      "\r\n"
      "\r\n"
      "--" +
      kBoundary +
      "\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/html; charset=UTF-8\r\n"
      "\r\n"
      "<p>Hola</p>\r\n"
      "\r\n--" +
      kBoundary +
      "\r\n"
      "Content-Disposition: attachment; filename=\"tarq_mail_A12.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: application/pdf; name=\"tarq_mail_A12.pdf\"\r\n"
      "\r\n";
  ASSERT_EQ(out.str().substr(0, expected_head.size()), expected_head);
  const std::string rest = out.str().substr(expected_head.size());
  // 100 bytes: one full 76-column line and the rest.
  EXPECT_EQ(rest.find("\r\n"), 76u);
  EXPECT_EQ(rest.substr(rest.size() - 68), "\r\n--" + kBoundary + "--\r\n");
  std::filesystem::remove(path);
}

TEST(WriteMessage, FailsOnAMissingAttachmentAndOnLineBreaksInHeaders) {
  StringWriter out;
  auto err = WriteMessage(Invoice("/nonexistent/A12.pdf"), {0, kBoundary}, out);
  ASSERT_TRUE(err);
  EXPECT_NE(err->text().find("/nonexistent/A12.pdf"), std::string::npos);

  for (auto poison : {&Message::from, &Message::reply_to, &Message::subject}) {
    Message m = Invoice("/nonexistent/A12.pdf");
    m.*poison += "\r\nBcc: spy@example.com";
    EXPECT_TRUE(CheckHeaderValues(m));
  }
  Message m = Invoice("/nonexistent/A12.pdf");
  m.to.back() += "\nBcc: spy@example.com";
  EXPECT_TRUE(CheckHeaderValues(m));
}

TEST(Attachments, NameAndMediaTypeComeFromThePath) {
  EXPECT_EQ(AttachmentName("/srv/files/A12.pdf"), "A12.pdf");
  EXPECT_EQ(AttachmentName("C:\\tarq\\files\\A12.xml"), "A12.xml");
  EXPECT_EQ(AttachmentName("A12.xml"), "A12.xml");
  EXPECT_EQ(MediaTypeFor("A12.pdf"), "application/pdf");
  EXPECT_EQ(MediaTypeFor("A12.XML"), "text/xml");
  EXPECT_EQ(MediaTypeFor("A12.zip"), "application/octet-stream");
  EXPECT_EQ(MediaTypeFor("sin-extension"), "application/octet-stream");
}

TEST(FormatDate, UsesTheLocalZoneOffset) {
#ifdef _WIN32
  GTEST_SKIP() << "zone names need the tz database";
#endif
  ::setenv("TZ", "America/Mexico_City", 1);  // UTC-6 all year since 2022
  ::tzset();
  EXPECT_EQ(FormatDate(1700000000), "Tue, 14 Nov 2023 16:13:20 -0600");
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  EXPECT_EQ(FormatDate(0), "Thu, 01 Jan 1970 05:30:00 +0530");
}

TEST(FreshCompositionDetails, GivesA60DigitHexBoundaryEachTime) {
  const auto a = FreshCompositionDetails();
  const auto b = FreshCompositionDetails();
  EXPECT_EQ(a.boundary.size(), 60u);
  EXPECT_EQ(a.boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.boundary, b.boundary);
}

}  // namespace
}  // namespace tarq::mail
