// Field text decoding: cut at zero, the table's code page to UTF-8, trimmed.
#include "field_text.h"

#include "tarq/strings.h"
#include "tarq/text_codec.h"

namespace tarq::config {

std::string FieldText(std::string_view raw, int code_page) {
  const std::string text =
      text::Utf16ToUtf8(dbf::DecodeCodePage(raw.substr(0, raw.find('\0')), code_page));
  return std::string(TrimSpace(text));
}

}  // namespace tarq::config
