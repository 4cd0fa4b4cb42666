// The code page of a table, from its header's mark (see code_page.h).
#include "code_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "query.h"
#include "tarq/dbf/table.h"

namespace tarq::odbc {

int TableCodePage(const std::filesystem::path& folder, std::string_view name) {
  const auto path = FindTable(folder, name);
  if (!path) return dbf::kDefaultCodePage;
  // One byte of the header, read without a stream's buffer.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dbf::kDefaultCodePage;
  char mark = 0;
  const ssize_t got = ::pread(fd, &mark, 1, 29);
  ::close(fd);
  if (got != 1) return dbf::kDefaultCodePage;
  const int code_page = dbf::CodePageOfMark(static_cast<std::uint8_t>(mark));
  return code_page == 0 ? dbf::kDefaultCodePage : code_page;
}

}  // namespace tarq::odbc
