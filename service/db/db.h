// The ERP's company tables through ODBC: connections, statements with bound parameters,
// row cursors and the conversion of column values to text. Every ODBC handle has an owner
// and is released on every way out.
//
//   auto [db, err] = OpenDB(conf);   // err may be ignored: a failed connection is the
//                                    // error of the first query
//   auto rows = db.Query("select numart, desc from arts where numart == ?", {key});
//   if (!rows) return rows.error();
//   while (rows->Next()) { if (auto e = rows->Scan({&numart, &desc})) ...; }
//   if (auto e = rows->Err()) ...
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tarq/error.h"
#include "utils/config.h"

namespace tarq::utils {

// Where Scan puts one column: a text (the value as text), an int (the value's text read as a
// decimal integer) or a bool (a logical column, or a text such as "true" / "1").
using ScanDest = std::variant<std::string*, int*, bool*>;

// The text of the error given when a single-row read finds no row.
inline constexpr std::string_view kNoRowsText = "sql: no rows in result set";
bool IsNoRows(const Error& err);

namespace detail {
struct Connection;
struct Statement;
}  // namespace detail

// The rows of one statement: a cursor over the driver's result, closed on destruction.
class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Advances to the next row; false at the end or on a failure (then Err() tells it).
  bool Next();
  // Reads the current row into the destinations, one per column, in column order.
  MaybeError Scan(std::initializer_list<ScanDest> dests);
  // The failure that ended Next(), if any.
  MaybeError Err() const;
  // The columns' names as the driver reports them.
  const std::vector<std::string>& Columns() const;
  // Releases the cursor now (the destructor does it otherwise).
  void Close();

 private:
  friend class DB;
  explicit Rows(std::unique_ptr<detail::Statement> stmt);
  std::unique_ptr<detail::Statement> stmt_;
};

// A connection to the ERP's company tables. Movable; disconnects on destruction.
class DB {
 public:
  DB();
  DB(DB&&) noexcept;
  DB& operator=(DB&&) noexcept;
  ~DB();

  // Runs a statement; every parameter is bound as text (never spliced into the statement).
  // On a connection that is not open, connects first and answers that failure.
  Expected<Rows> Query(std::string_view sql, std::vector<std::string> params = {});
  // Reads the first row of a statement into `dests`. No row gives the error kNoRowsText.
  MaybeError QueryRow(std::string_view sql, std::vector<std::string> params,
                      std::initializer_list<ScanDest> dests);
  // Checks that the connection is open (opening it when it is not).
  MaybeError Ping();
  // Disconnects now (the destructor does it otherwise).
  void Close();

 private:
  friend std::pair<DB, MaybeError> OpenDB(const Config& conf);
  std::string connection_string_;
  std::shared_ptr<detail::Connection> conn_;
};

// The connection string for a company directory, exactly as the ERP's driver expects it.
std::string ConnectionString(std::string_view dir_empresa);

// Reads "config.json" afresh into a copy of `conf` (a failed read is ignored), connects to
// the copy's DirEmpresa and pings. The DB is usable even when the error is set: its first
// query tries again and reports the failure.
std::pair<DB, MaybeError> OpenDB(const Config& conf);

}  // namespace tarq::utils
