// Code-page conversions of table texts (see code_page.h) on Linux. Windows-1252, the ERP's
// own, goes through the system's shared codec; the other code pages a DBF header can name go
// through iconv, which knows them all.
#include "tarq/dbf/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "tarq/text_codec.h"

namespace tarq::dbf {
namespace {

// An iconv conversion, closed on every way out.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; at a sequence it cannot convert, `skip(in)` gives how many bytes to
  // pass over and `stand_in` is written in its place.
  template <class Skip>
  std::string Run(std::string_view in, std::string_view stand_in, Skip skip) {
    std::string out;
    std::array<char, 1024> buf;
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
      char* dst = buf.data();
      std::size_t room = buf.size();
      const std::size_t rc = ::iconv(cd_, &src, &left, &dst, &room);
      out.append(buf.data(), buf.size() - room);
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ or EINVAL (a cut sequence at the end): replace it and go on.
      const std::size_t n = std::min<std::size_t>(left, skip(std::string_view(src, left)));
      out.append(stand_in);
      src += n;
      left -= n;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

std::string IconvName(int code_page) { return "CP" + std::to_string(code_page); }

bool IsDefault(int code_page) { return code_page == kDefaultCodePage || code_page <= 0; }

}  // namespace

std::u16string DecodeCodePage(std::string_view bytes, int code_page) {
  if (IsDefault(code_page)) return text::Cp1252ToUtf16(bytes);
  Converter c("UTF-16LE", IconvName(code_page));
  if (!c.ok()) return text::Cp1252ToUtf16(bytes);
  static constexpr char kReplacement[] = {'\xFD', '\xFF'};  // U+FFFD, little-endian
  const std::string out =
      c.Run(bytes, std::string_view(kReplacement, 2), [](std::string_view) { return 1; });
  std::u16string wide(out.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                    static_cast<unsigned char>(out[2 * i + 1]) << 8);
  return wide;
}

std::string EncodeCodePage(std::u16string_view text, int code_page) {
  if (IsDefault(code_page)) return text::Utf16ToCp1252(text);
  Converter c(IconvName(code_page), "UTF-16LE");
  if (!c.ok()) return text::Utf16ToCp1252(text);
  std::string in(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    in[2 * i] = static_cast<char>(text[i] & 0xFF);
    in[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  // A character the code page cannot hold is one unit, or two for a surrogate pair.
  return c.Run(in, "?", [](std::string_view rest) -> std::size_t {
    const auto unit = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(rest[i]) |
                                   static_cast<unsigned char>(rest[i + 1]) << 8);
    };
    if (rest.size() >= 4 && unit(0) >= 0xD800 && unit(0) < 0xDC00 && unit(2) >= 0xDC00 &&
        unit(2) < 0xE000)
      return 4;
    return 2;
  });
}

}  // namespace tarq::dbf
