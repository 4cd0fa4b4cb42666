// The text of a field of the ERP's system tables as the configurator shows it: the bytes up to
// the first zero byte, decoded from Windows-1252 (the ERP's code page, which the service's
// database reads decode the same way; a byte the code page leaves undefined becomes U+FFFD),
// without surrounding white space.
#pragma once

#include <string>
#include <string_view>

namespace tarq::config {

std::string FieldText(std::string_view raw);

}  // namespace tarq::config
