// Text in a table's code page, the one its header's mark names: the bytes a DBF table stores,
// to and from UTF-16 (the driver's wide calls). A table without a mark, or with one the system
// cannot convert, is read as Windows-1252.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarq::odbc {

// The code page of table `name` in `folder`, from its header's mark; 1252 when the table has
// no known mark or cannot be read (the statement's own run then reports why).
int TableCodePage(const std::filesystem::path& folder, std::string_view name);

// Bytes the code page leaves undefined become U+FFFD; characters it cannot hold become "?".
std::u16string DecodeCodePage(std::string_view bytes, int code_page);
std::string EncodeCodePage(std::u16string_view text, int code_page);

}  // namespace tarq::odbc
