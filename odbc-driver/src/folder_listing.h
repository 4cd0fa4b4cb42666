// Finding a table, or the index beside it, by name in any letter case without listing the
// folder for every statement: the folder's plain files are listed once for each state of the
// folder (its stamp: adding, removing or renaming a file changes its modification time) and
// kept for the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarq::odbc {

// The plain file (a regular file, not a link) in `folder` whose name is `name` in any letter
// case (ASCII): the first such entry in the folder's order. Nothing when there is none.
std::optional<std::filesystem::path> FindPlainFile(const std::filesystem::path& folder,
                                                   std::string_view name);

}  // namespace tarq::odbc
