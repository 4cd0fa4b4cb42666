// The ODBC calls that pass text, in the width of the platform's entry points: on Linux
// unixODBC's unsuffixed calls, which take the UTF-8 bytes as they are (odbc_text_narrow.cpp);
// on Windows the wide calls, so that texts pass as UTF-16 whatever the system's code page
// (odbc_text_wide.cpp). Texts are UTF-8 on this side of both.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace tarq::utils::detail {

// Connects `dbc` by a connection string, without prompting.
SQLRETURN DriverConnect(SQLHDBC dbc, std::string_view connection_string);

// Prepares a statement's text.
SQLRETURN Prepare(SQLHSTMT stmt, std::string_view sql);

// Diagnostic record `i` (1-based) of a handle: its SQLSTATE and its message, whole however long.
SQLRETURN DiagRecord(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT i, std::string* state,
                     std::string* message);

// The name and SQL type of result column `i` (1-based).
SQLRETURN DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT i, std::string* name, SQLSMALLINT* type);

}  // namespace tarq::utils::detail
