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

}  // namespace

std::string ListFolderJson(std::string_view path) {
  fs::path folder;
  if (path.empty()) {
    const char* home = std::getenv("HOME");
    folder = home != nullptr && *home != '\0' ? fs::path(home) : fs::path("/");
  } else {
    folder = fs::path(path);
  }
  std::error_code ec;
  folder = fs::absolute(folder, ec).lexically_normal();
  if (folder.has_filename() == false && folder != folder.root_path())
    folder = folder.parent_path();  // no trailing "/"

  std::vector<std::string> names;
  std::string error;
  if (!fs::is_directory(folder, ec)) {
    error = "No es una carpeta: " + folder.string();
  } else {
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) error = "No se puede leer " + folder.string() + ": " + ec.message();
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::error_code dir_ec;
      if (name.starts_with(".") || !it->is_directory(dir_ec)) continue;
      names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  }

  std::string parent = folder == folder.root_path() ? "" : folder.parent_path().string();
  JsonWriter w;
  w.BeginObject().Member("path", folder.string()).Member("parent", parent).Key("folders");
  w.BeginArray();
  for (const auto& n : names) w.String(n);
  w.EndArray().Member("error", error).EndObject();
  return w.Take();
}

}  // namespace tarq::config
