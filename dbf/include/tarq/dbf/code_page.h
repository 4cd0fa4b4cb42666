// Text in a table's code page, the one its header's mark names (Table::code_page): the bytes a
// DBF table stores, to and from UTF-16. One codec for every reader of the ERP's tables (the
// ODBC driver, the configurator), so that they show the same letters. A table without a mark
// (code page 0), or with one the system cannot convert, is read as Windows-1252, the ERP's own.
// On Linux the other code pages go through iconv; on Windows through the system's own
// conversion (MultiByteToWideChar), as the ERP's programs read them there.
#pragma once

#include <string>
#include <string_view>

namespace tarq::dbf {

inline constexpr int kDefaultCodePage = 1252;

// Bytes the code page leaves undefined become U+FFFD; characters it cannot hold become "?".
std::u16string DecodeCodePage(std::string_view bytes, int code_page);
std::string EncodeCodePage(std::u16string_view text, int code_page);

}  // namespace tarq::dbf
