// The text of a field of the ERP's system tables as the configurator shows it: the bytes up to
// the first zero byte, decoded from the table's code page (the one its header's mark names,
// Windows-1252 when it has none) with the codec the service's database reads use, so that both
// show the same letters (a byte the code page leaves undefined becomes U+FFFD), without
// surrounding white space.
#pragma once

#include <string>
#include <string_view>

#include "tarq/dbf/code_page.h"

namespace tarq::config {

std::string FieldText(std::string_view raw, int code_page = dbf::kDefaultCodePage);

}  // namespace tarq::config
