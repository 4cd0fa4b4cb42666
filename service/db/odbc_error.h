// The error of a failed ODBC call, in the text the kiosk is answered with: the call's name, then
// each of the handle's diagnostic records as "{SQLSTATE} message", joined by line feeds.
#pragma once

#include <string_view>

#include "db/odbc_text.h"
#include "tarq/error.h"

namespace tarq::utils::detail {

Error OdbcError(std::string_view call, SQLSMALLINT handle_type, SQLHANDLE handle);

}  // namespace tarq::utils::detail
