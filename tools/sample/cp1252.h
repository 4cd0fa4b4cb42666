// Texts of the sample company as the ERP keeps them: Windows-1252 bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarq::sample {

// UTF-8 → Windows-1252. The sample's texts use only Latin-1 letters (á, é, Ñ, ü…), which
// Windows-1252 holds at the same code points; anything else becomes "?".
std::string ToCp1252(std::string_view utf8);

// The text right-aligned in `width` bytes, as the ERP stores its keys; a longer text is kept.
std::string RightAligned(std::string_view text, std::size_t width);

}  // namespace tarq::sample
