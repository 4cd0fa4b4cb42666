// The text of a field of the ERP's system tables as the configurator shows it: the bytes up to
// the first zero byte, decoded as UTF-8 (a byte that begins no valid sequence becomes U+FFFD,
// and so does an unfinished sequence at the end, once), without surrounding white space.
#pragma once

#include <string>
#include <string_view>

namespace tarq::config {

std::string FieldText(std::string_view raw);

}  // namespace tarq::config
