// The registry layer on Linux: a folder tree (see registry.h).
#include "tarq/platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hive_name.h"

namespace tarq::platform::registry {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNotFound = "The system cannot find the file specified.";

// A key path may not climb out of its hive.
Expected<fs::path> KeyPath(Hive hive, std::string_view key) {
  fs::path p = HivePath(hive);
  std::string part;
  auto flush = [&]() -> bool {
    if (part.empty()) return true;
    if (part == "." || part == "..") return false;
    p /= part;
    part.clear();
    return true;
  };
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!flush()) return Error("The parameter is incorrect.");
    } else {
      part += c;
    }
  }
  if (!flush()) return Error("The parameter is incorrect.");
  return p;
}

Expected<fs::path> ValuePath(Hive hive, std::string_view key, std::string_view name) {
  if (name.find('/') != std::string_view::npos || name == "." || name == "..")
    return Error("The parameter is incorrect.");
  auto k = KeyPath(hive, key);
  if (!k) return k.error();
  return *k / (name.empty() ? std::string("@") : std::string(name));
}

}  // namespace

std::string HivePath(Hive hive) {
  if (const char* root = std::getenv("TARQ_REGISTRY_ROOT"); root != nullptr && *root != '\0')
    return (fs::path(root) / HiveName(hive)).string();
  if (hive == Hive::kCurrentUser) {
    const char* home = std::getenv("HOME");
    return (fs::path(home != nullptr ? home : "/root") / ".config/tarq/registry" / HiveName(hive))
        .string();
  }
  return (fs::path("/etc/tarq/registry") / HiveName(hive)).string();
}

Expected<std::string> GetString(Hive hive, std::string_view key, std::string_view name) {
  auto p = ValuePath(hive, key, name);
  if (!p) return p.error();
  std::error_code ec;
  if (!fs::is_regular_file(*p, ec)) return Error(kNotFound);
  std::ifstream in(*p, std::ios::binary);
  if (!in) return Error(std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Expected<std::uint32_t> GetDword(Hive hive, std::string_view key, std::string_view name) {
  auto s = GetString(hive, key, name);
  if (!s) return s.error();
  std::string t = *s;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  if (t.empty()) return Error("The data is invalid.");
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(t.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFUL || t[0] == '-')
    return Error("The data is invalid.");
  return static_cast<std::uint32_t>(v);
}

MaybeError SetString(Hive hive, std::string_view key, std::string_view name,
                     std::string_view value) {
  auto p = ValuePath(hive, key, name);
  if (!p) return p.error();
  std::error_code ec;
  fs::create_directories(p->parent_path(), ec);
  if (ec) return Error(ec.message());
  std::ofstream out(*p, std::ios::binary | std::ios::trunc);
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
  out.close();
  if (!out) return Error("cannot write registry value " + p->string());
  return std::nullopt;
}

MaybeError SetDword(Hive hive, std::string_view key, std::string_view name, std::uint32_t value) {
  return SetString(hive, key, name, std::to_string(value));
}

MaybeError CreateKey(Hive hive, std::string_view key, bool exclusive) {
  auto p = KeyPath(hive, key);
  if (!p) return p.error();
  std::error_code ec;
  if (fs::exists(*p, ec)) {
    if (exclusive) return Error("registry key " + std::string(key) + " already exists");
    return std::nullopt;
  }
  fs::create_directories(*p, ec);
  if (ec) return Error(ec.message());
  return std::nullopt;
}

MaybeError DeleteKey(Hive hive, std::string_view key) {
  auto p = KeyPath(hive, key);
  if (!p) return p.error();
  std::error_code ec;
  if (!fs::is_directory(*p, ec)) return Error(kNotFound);
  fs::remove_all(*p, ec);
  if (ec) return Error(ec.message());
  return std::nullopt;
}

bool KeyExists(Hive hive, std::string_view key) {
  auto p = KeyPath(hive, key);
  std::error_code ec;
  return p && fs::is_directory(*p, ec);
}

}  // namespace tarq::platform::registry
