// UTF-8 to Windows-1252 for the sample's texts, and the ERP's right-aligned keys.
#include "cp1252.h"

#include "tarq/text_codec.h"

namespace tarq::sample {

std::string ToCp1252(std::string_view utf8) { return text::Utf8ToCp1252(utf8); }

std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace tarq::sample
