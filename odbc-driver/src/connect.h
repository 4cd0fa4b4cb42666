// Connecting a connection handle to a folder of tables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "handles.h"

namespace tarq::odbc {

// "key=value; key={value}; ..." with keys in upper case; the first of a repeated key counts.
std::map<std::string, std::string> ParseConnectionString(std::string_view text);

// SourceType (DBF), SourceDB (the folder, which must exist), DELETED (YES: deleted records are
// never returned), Collate (only Machine: comparison is always in byte order). Exclusive, NULL
// and BACKGROUNDFETCH are accepted: reading is always shared.
std::optional<SqlError> Connect(Dbc& dbc, std::map<std::string, std::string> attrs);

}  // namespace tarq::odbc
