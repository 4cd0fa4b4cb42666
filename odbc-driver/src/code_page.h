// The code page of a table, the one its header's mark names; its texts go through the DBF
// library's codec (tarq/dbf/code_page.h), shared with the configurator.
#pragma once

#include <filesystem>
#include <string_view>

#include "tarq/dbf/code_page.h"

namespace tarq::odbc {

// The code page of table `name` in `folder`, from its header's mark; 1252 when the table has
// no known mark or cannot be read (the statement's own run then reports why).
int TableCodePage(const std::filesystem::path& folder, std::string_view name);

using dbf::DecodeCodePage;
using dbf::EncodeCodePage;

}  // namespace tarq::odbc
