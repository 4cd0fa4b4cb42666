// The error text of a failed ODBC call, read from the handle's diagnostic records.
#include "db/odbc_error.h"

#include <string>

namespace tarq::utils::detail {

// "<call>: {SQLSTATE} message" for each diagnostic record, joined by line feeds.
Error OdbcError(std::string_view call, SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string text = std::string(call) + ": ";
  bool first = true;
  for (SQLSMALLINT i = 1; handle != nullptr; ++i) {
    std::string state, message;
    if (!SQL_SUCCEEDED(DiagRecord(handle_type, handle, i, &state, &message))) break;
    if (!first) text += "\n";
    first = false;
    text += "{" + state + "} " + message;
  }
  return Error(std::move(text));
}

}  // namespace tarq::utils::detail
