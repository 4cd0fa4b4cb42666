// Text conversions the handlers apply to what the ERP's tables deliver.
#pragma once

#include <string>
#include <string_view>

namespace tarq::controllers {

// Upper case of ASCII letters and of the Latin-1 letters written in UTF-8.
std::string ToUpper(std::string_view text);

// Every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace tarq::controllers
