// Connecting: the attributes of a connection string or of a data source in odbc.ini.
#include "connect.h"

#include <odbcinst.h>

#include <cctype>
#include <filesystem>

namespace tarq::odbc {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::map<std::string, std::string> ParseConnectionString(std::string_view text) {
  std::map<std::string, std::string> attrs;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string key = Upper(Trim(text.substr(i, eq - i)));
    std::size_t v = eq + 1;
    while (v < text.size() && text[v] == ' ') ++v;
    std::string value;
    if (v < text.size() && text[v] == '{') {
      const auto close = text.find('}', v + 1);
      value = std::string(
          text.substr(v + 1, (close == std::string_view::npos ? text.size() : close) - v - 1));
      i = close == std::string_view::npos ? text.size() : close + 1;
      const auto semi = text.find(';', i);
      i = semi == std::string_view::npos ? text.size() : semi + 1;
    } else {
      const auto semi = text.find(';', v);
      value = Trim(text.substr(v, (semi == std::string_view::npos ? text.size() : semi) - v));
      i = semi == std::string_view::npos ? text.size() : semi + 1;
    }
    if (!key.empty() && !attrs.count(key)) attrs[key] = value;
  }
  return attrs;
}

std::optional<SqlError> Connect(Dbc& dbc, std::map<std::string, std::string> attrs) {
  // A data source named in odbc.ini fills what the string does not give.
  if (attrs.count("DSN") && !attrs["DSN"].empty()) {
    for (const char* key :
         {"SourceType", "SourceDB", "Exclusive", "Collate", "Null", "Deleted", "BackgroundFetch"}) {
      if (attrs.count(Upper(key))) continue;
      char value[1024] = "";
      if (SQLGetPrivateProfileString(attrs["DSN"].c_str(), key, "", value, sizeof value,
                                     "odbc.ini") > 0) {
        attrs[Upper(key)] = value;
      }
    }
  }
  auto fail = [](std::string m) { return SqlError{"08001", "[Tarq][DBF Driver]" + std::move(m)}; };
  const std::string type = Upper(attrs.count("SOURCETYPE") ? attrs["SOURCETYPE"] : "DBF");
  if (type != "DBF") return fail("SourceType=" + type + " is not supported; use SourceType=DBF.");
  if (!attrs.count("SOURCEDB") || attrs["SOURCEDB"].empty()) {
    return fail("The connection string gives no SourceDB folder.");
  }
  const std::filesystem::path folder = attrs["SOURCEDB"];
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return fail("Invalid path or file name: the folder '" + folder.string() + "' does not exist.");
  }
  // Comparisons and index seeks are in byte order; a connection asking for another collation
  // would get answers in an order it did not ask for.
  const std::string collate = Upper(attrs.count("COLLATE") ? attrs["COLLATE"] : "MACHINE");
  if (collate != "MACHINE") {
    return fail("Collate=" + collate + " is not supported; the driver compares in byte order " +
                "(Collate=Machine).");
  }
  dbc.options.source_db = folder;
  dbc.options.skip_deleted = Upper(attrs.count("DELETED") ? attrs["DELETED"] : "YES") != "NO";
  dbc.connected = true;
  return std::nullopt;
}

}  // namespace tarq::odbc
