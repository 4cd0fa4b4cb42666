// Running a parsed SELECT over DBF tables in a folder: tables resolved by name without regard
// to letter case and never outside the folder, columns resolved by name, conditions tested in
// place on the mapped records, rows streamed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"
#include "sql_parser.h"

namespace tarq::odbc {

struct QueryOptions {
  std::filesystem::path source_db;
  bool skip_deleted = true;  // DELETED=YES
};

// A bound parameter's value: text in the tables' code page, or an integer when it was bound
// with an integer SQL type (it then compares with numeric fields, as a number does).
struct Param {
  std::string text;
  std::optional<std::int64_t> integer;

  Param(std::string t) : text(std::move(t)) {}  // NOLINT(google-explicit-constructor): as text
  Param(const char* t) : text(t) {}             // NOLINT(google-explicit-constructor)
  static Param Integer(std::int64_t value) {
    Param p(std::to_string(value));
    p.integer = value;
    return p;
  }
};

// Opens the statement's tables afresh (header and record count re-read) and binds it to them.
// `params` are the bound values; on failure, the error.
std::unique_ptr<ResultSet> StartQuery(const Select& select, const QueryOptions& options,
                                      const std::vector<Param>& params,
                                      std::optional<SqlError>& error);

// The result of SQLTables: the folder's tables.
std::unique_ptr<ResultSet> ListTables(const QueryOptions& options, std::optional<SqlError>& error);

// The path of table `name` in the folder (any letter case, ".dbf" any case); nothing when the
// name is not a plain table name or no such table exists.
std::optional<std::filesystem::path> FindTable(const std::filesystem::path& folder,
                                               std::string_view name);

}  // namespace tarq::odbc
