// What the window's folder browser shows: the subfolders of a folder, and its parent.
#pragma once

#include <string>
#include <string_view>

namespace tarq::config {

// JSON {"path": absolute folder, "parent": its parent ("" at the root), "folders": [names],
// "error": text ("" when none)}. An empty path means the user's home folder. Folders whose
// names begin with "." are left out; names are sorted without regard to letter case.
std::string ListFolderJson(std::string_view path);

}  // namespace tarq::config
