// The names of the promotion images in the promotions directory.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllers/controllers.h"
#include "tarq/json_writer.h"
#include "tarq/path.h"
#include "utils/config.h"

namespace tarq::controllers {

// The bare names of the directory's entries in the order the listing yields them, as UTF-8
// (on Windows the system's UTF-16 names, so that "promoción.jpg" reaches the kiosk as such).
Expected<std::vector<std::string>> OSReadDir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(dir), ec);
  if (ec) return Error("open " + dir + ": " + ec.message());
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    names.push_back(PathToUtf8(it->path().filename()));
  }
  if (ec) return Error("readdirent " + dir + ": " + ec.message());
  return names;
}

void LstPromos(http::Context& c) {
  auto names = OSReadDir(utils::Dir_promos);
  // An unreadable promotions folder is a fault of the installation: the recovery answers 500.
  if (!names) throw std::runtime_error(names.error().text());
  JsonWriter w;
  w.BeginObject().Key("names");
  if (names->empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& n : *names) w.String(n);
    w.EndArray();
  }
  w.EndObject();
  c.JSON(200, w.Take());
}

}  // namespace tarq::controllers
