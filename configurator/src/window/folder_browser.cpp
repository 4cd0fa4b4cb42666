// Listing a folder's subfolders for the folder browser of the window.
#include "window/folder_browser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tarq/json_writer.h"

namespace tarq::config {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A path as UTF-8 text (on Windows the narrow form would take the ANSI code page).
std::string Utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

std::string ListFolderJson(std::string_view path) {
  fs::path folder;
  if (path.empty()) {
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    folder = home != nullptr && *home != '\0' ? fs::path(home) : fs::path("/");
  } else {
    folder = fs::path(std::u8string(path.begin(), path.end()));  // UTF-8 text
  }
  std::error_code ec;
  folder = fs::absolute(folder, ec).lexically_normal();
  if (folder.has_filename() == false && folder != folder.root_path())
    folder = folder.parent_path();  // no trailing "/"

  std::vector<std::string> names;
  std::string error;
  if (!fs::is_directory(folder, ec)) {
    error = "No es una carpeta: " + Utf8(folder);
  } else {
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) error = "No se puede leer " + Utf8(folder) + ": " + ec.message();
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::string name = Utf8(it->path().filename());
      std::error_code dir_ec;
      if (name.starts_with(".") || !it->is_directory(dir_ec)) continue;
      names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  }

  std::string parent = folder == folder.root_path() ? "" : Utf8(folder.parent_path());
  JsonWriter w;
  w.BeginObject().Member("path", Utf8(folder)).Member("parent", parent).Key("folders");
  w.BeginArray();
  for (const auto& n : names) w.String(n);
  w.EndArray().Member("error", error).EndObject();
  return w.Take();
}

}  // namespace tarq::config
