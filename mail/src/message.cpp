// The MIME composer (see message.h).
#include "tarq/mail/message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "crypto.h"
#include "encoding.h"
#include "tarq/base64.h"
#include "tarq/path.h"

namespace tarq::mail {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kBase64LineBytes = 57;  // 57 bytes make one 76-column Base64 line
constexpr std::size_t kAttachmentChunk = kBase64LineBytes * 512;

std::string QuotedParameter(const std::string& value) {
  std::string out = "\"";
  for (char c : detail::EncodeHeaderValue(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Base64 of the file in 76-column lines, CRLF between lines; the file is read in chunks.
MaybeError WriteAttachmentBody(Writer& out, const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return Error("mail: open " + path + ": " + std::strerror(errno));
  std::string chunk(kAttachmentChunk, '\0');
  bool first_line = true;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return Error("mail: read " + path + ": " + std::strerror(errno));
    if (got == 0) break;
    const std::string encoded = base64::Encode(std::string_view(chunk).substr(0, got));
    std::string lines;
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
      if (!first_line) lines.append(kCrlf);
      first_line = false;
      lines.append(encoded, i, 76);
    }
    if (auto err = out.Write(lines)) return err;
  }
  return std::nullopt;
}

}  // namespace

CompositionDetails FreshCompositionDetails() {
  CompositionDetails d;
  d.date = std::time(nullptr);
  std::array<std::uint8_t, 30> random{};
  if (!detail::RandomBytes(random)) {
    // The boundary only needs to be unlikely in the content; the clock will do then.
    for (std::size_t i = 0; i < random.size(); ++i)
      random[i] = static_cast<unsigned char>((d.date >> (i % 8)) * 31 + i);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : random) {
    d.boundary += kHex[b >> 4];
    d.boundary += kHex[b & 15];
  }
  return d;
}

MaybeError CheckHeaderValues(const Message& m) {
  auto check = [](std::string_view field, std::string_view value) -> MaybeError {
    if (value.find_first_of("\r\n") != std::string_view::npos)
      return Error("mail: line break in header " + std::string(field));
    return std::nullopt;
  };
  if (auto e = check("From", m.from)) return e;
  if (auto e = check("Reply-To", m.reply_to)) return e;
  for (const auto& to : m.to)
    if (auto e = check("To", to)) return e;
  if (auto e = check("Subject", m.subject)) return e;
  for (const auto& path : m.attachments)
    if (auto e = check("Content-Disposition", AttachmentName(path))) return e;
  return std::nullopt;
}

std::string AttachmentName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MediaTypeFor(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".xml") return "text/xml";
  return "application/octet-stream";
}

std::string FormatDate(std::time_t t) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
#ifdef _WIN32
  std::tm as_utc = tm;  // the local clock read as UTC, less the real time: the zone's offset
  const long offset_minutes = static_cast<long>(_mkgmtime(&as_utc) - t) / 60;
#else
  const long offset_minutes = tm.tm_gmtoff / 60;
#endif
  const long abs_minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[static_cast<std::size_t>(tm.tm_wday)], tm.tm_mday,
                kMonths[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec, offset_minutes < 0 ? '-' : '+', abs_minutes / 60,
                abs_minutes % 60);
  return buf.data();
}

MaybeError WriteMessage(const Message& m, const CompositionDetails& details, Writer& out) {
  if (auto err = CheckHeaderValues(m)) return err;

  std::string to;
  for (const auto& t : m.to) to += (to.empty() ? "" : ", ") + t;
  std::string head = detail::HeaderLine("Mime-Version", "1.0");
  head += detail::HeaderLine("Date", FormatDate(details.date));
  head += detail::HeaderLine("From", detail::EncodeHeaderValue(m.from));
  if (!m.reply_to.empty())
    head += detail::HeaderLine("Reply-To", detail::EncodeHeaderValue(m.reply_to));
  head += detail::HeaderLine("To", detail::EncodeHeaderValue(to));
  head += detail::HeaderLine("Subject", detail::EncodeHeaderValue(m.subject));
  head += detail::HeaderLine("Content-Type", "multipart/mixed;\r\n boundary=" + details.boundary);
  head += kCrlf;

  // Parts: fields in the order of their names, then a blank line and the body.
  const std::string delimiter = "--" + details.boundary;
  head += delimiter;
  head += kCrlf;
  head += detail::HeaderLine("Content-Transfer-Encoding", "quoted-printable");
  head += detail::HeaderLine("Content-Type", "text/html; charset=UTF-8");
  head += kCrlf;
  head += detail::EncodeQuotedPrintable(m.html_body);
  if (auto err = out.Write(head)) return err;

  for (const auto& path : m.attachments) {
    const std::string name = AttachmentName(path);
    std::string part{kCrlf};
    part += delimiter;
    part += kCrlf;
    part +=
        detail::HeaderLine("Content-Disposition", "attachment; filename=" + QuotedParameter(name));
    part += detail::HeaderLine("Content-Transfer-Encoding", "base64");
    part +=
        detail::HeaderLine("Content-Type", MediaTypeFor(name) + "; name=" + QuotedParameter(name));
    part += kCrlf;
    if (auto err = out.Write(part)) return err;
    if (auto err = WriteAttachmentBody(out, path)) return err;
  }
  return out.Write(std::string(kCrlf) + delimiter + "--" + std::string(kCrlf));
}

}  // namespace tarq::mail
