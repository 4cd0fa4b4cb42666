// The names of the promotion images in the promotions directory.
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllers/controllers.h"
#include "tarq/json_writer.h"
#include "utils/config.h"

namespace tarq::controllers {

// The bare names of the directory's entries in the order the listing yields them.
Expected<std::vector<std::string>> OSReadDir(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return Error("open " + dir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) return Error("readdirent " + dir + ": " + std::strerror(errno));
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
