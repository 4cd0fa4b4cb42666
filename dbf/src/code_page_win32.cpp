// Code-page conversions of table texts (see code_page.h) on Windows. Windows-1252 goes through
// the shared codec, as on Linux; the other code pages through the system's conversion.
#include <windows.h>

#include "tarq/dbf/code_page.h"
#include "tarq/text_codec.h"

namespace tarq::dbf {
namespace {

bool IsDefault(int code_page) { return code_page == kDefaultCodePage || code_page <= 0; }

}  // namespace

std::u16string DecodeCodePage(std::string_view bytes, int code_page) {
  if (IsDefault(code_page) || bytes.empty()) return text::Cp1252ToUtf16(bytes);
  const int size = static_cast<int>(bytes.size());
  const int needed =
      ::MultiByteToWideChar(static_cast<UINT>(code_page), 0, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return text::Cp1252ToUtf16(bytes);  // a code page the system lacks
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(static_cast<UINT>(code_page), 0, bytes.data(), size, wide.data(), needed);
  return std::u16string(wide.begin(), wide.end());
}

std::string EncodeCodePage(std::u16string_view text, int code_page) {
  if (IsDefault(code_page) || text.empty()) return text::Utf16ToCp1252(text);
  const std::wstring wide(text.begin(), text.end());
  const int size = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(static_cast<UINT>(code_page), 0, wide.data(), size,
                                           nullptr, 0, "?", nullptr);
  if (needed <= 0) return text::Utf16ToCp1252(text);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(static_cast<UINT>(code_page), 0, wide.data(), size, bytes.data(), needed,
                        "?", nullptr);
  return bytes;
}

}  // namespace tarq::dbf
