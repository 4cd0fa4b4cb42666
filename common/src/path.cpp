// File-system paths from and to UTF-8 texts (see path.h). On Windows the conversion never
// fails: bytes that are not UTF-8 (and lone surrogates of a file name) become U+FFFD, so such a
// name names no file instead of throwing. On Linux a path is the bytes themselves.
#include "tarq/path.h"

#include "tarq/text_codec.h"

namespace tarq {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  const std::u16string wide = text::Utf8ToUtf16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return text::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  return path.native();
#endif
}

}  // namespace tarq
