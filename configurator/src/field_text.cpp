// Field text decoding: cut at zero, Windows-1252 to UTF-8, trimmed.
#include "field_text.h"

#include "tarq/strings.h"
#include "tarq/text_codec.h"

namespace tarq::config {

std::string FieldText(std::string_view raw) {
  const std::string text = text::Cp1252ToUtf8(raw.substr(0, raw.find('\0')));
  return std::string(TrimSpace(text));
}

}  // namespace tarq::config
