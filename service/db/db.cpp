// The company tables through ODBC: the owners of the connection and statement handles, and
// the DB and Rows types over them. Statements bind every parameter as text; the column values
// are read and converted in cell.cpp, the calls that pass text in odbc_text.h.
#include "db/db.h"

#include <algorithm>

#include "db/cell.h"
#include "db/odbc_error.h"
#include "db/odbc_text.h"
#include "tarq/text_codec.h"

namespace tarq::utils {
namespace detail {

// Owns an environment and a connection handle.
struct Connection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // Set once the driver connect has succeeded; until then the destructor must not call
  // SQLDisconnect.
  bool connected = false;
  // ODBC wants this order: disconnect, free the connection handle, then free the environment it
  // was allocated from. Null handles are skipped, so a Connection left half built by a failed Ping
  // goes the same way.
  ~Connection() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// Owns a statement handle, the bound parameters it reads, and the current row.
struct Statement {
  // Shared with the DB, so rows still being read keep the connection open after DB::Close or the
  // DB's own destruction.
  std::shared_ptr<Connection> conn;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // Bound by address: these texts and their indicators must stay where they are, unchanged, until
  // SQLExecute has run.
  std::vector<std::u16string> params;
  std::vector<SQLLEN> indicators;
  std::vector<Column> columns;
  std::vector<std::string> names;
  std::vector<Cell> row;
  bool on_row = false;
  MaybeError err;
  // The body runs before the members are destroyed, so the statement handle is freed while conn
  // still holds the connection.
  ~Statement() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
};

}  // namespace detail

using detail::OdbcError;

// Compares the whole text, so an error that wraps kNoRowsText in a prefix is no longer recognised.
bool IsNoRows(const Error& err) { return err.text() == kNoRowsText; }

std::string ConnectionString(std::string_view dir_empresa) {
  return "Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=" +
         std::string(dir_empresa) +
         "; Exclusive=No; Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;";
}

// ---- Rows ----

Rows::Rows(std::unique_ptr<detail::Statement> stmt) : stmt_(std::move(stmt)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete detail::Statement to
// delete it.
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

bool Rows::Next() {
  if (!stmt_ || stmt_->stmt == SQL_NULL_HSTMT) return false;
  detail::Statement& s = *stmt_;
  s.on_row = false;
  const SQLRETURN rc = SQLFetch(s.stmt);
  if (rc == SQL_NO_DATA) {
    Close();
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics belong to the statement handle, so they are read before Close frees it.
    s.err = OdbcError("SQLFetch", SQL_HANDLE_STMT, s.stmt);
    Close();
    return false;
  }
  s.row.resize(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    if (auto err = detail::ReadCell(s.stmt, i, s.columns[i], s.row[i])) {
      s.err = std::move(err);
      Close();
      return false;
    }
  }
  // Set only after each column has been read, so Scan refuses a row that failed halfway.
  s.on_row = true;
  return true;
}

MaybeError Rows::Scan(std::initializer_list<ScanDest> dests) {
  if (!stmt_ || !stmt_->on_row) return Error("sql: Scan called without calling Next");
  const detail::Statement& s = *stmt_;
  if (dests.size() != s.columns.size()) {
    return Error("sql: expected " + std::to_string(s.columns.size()) +
                 " destination arguments in Scan, not " + std::to_string(dests.size()));
  }
  std::size_t i = 0;
  for (const ScanDest& dest : dests) {
    // Works from the stored cells, so one row can be scanned more than once. A failure at column i
    // leaves the destinations before it already written.
    if (auto err = detail::ScanCell(s.row[i], s.columns[i], i, dest)) return err;
    ++i;
  }
  return std::nullopt;
}

MaybeError Rows::Err() const { return stmt_ ? stmt_->err : std::nullopt; }

const std::vector<std::string>& Rows::Columns() const {
  static const std::vector<std::string> kNone;
  return stmt_ ? stmt_->names : kNone;
}

// Frees the handle but keeps the Statement, so Err() and Columns() still answer after Next() has
// closed the cursor. The nulled handle turns a later Close, Next or destructor into a no-op for
// it.
void Rows::Close() {
  if (!stmt_ || stmt_->stmt == SQL_NULL_HSTMT) return;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_->stmt);
  stmt_->stmt = SQL_NULL_HSTMT;
  stmt_->on_row = false;
}

// ---- DB ----

DB::DB() = default;
DB::DB(DB&&) noexcept = default;
DB& DB::operator=(DB&&) noexcept = default;
DB::~DB() = default;

// Gives up this DB's share only; the disconnect comes when the last Rows holding the connection
// goes. The next Query connects again.
void DB::Close() { conn_.reset(); }

MaybeError DB::Ping() {
  // An existing connection counts as open; the driver is not asked.
  if (conn_) return std::nullopt;
  auto conn = std::make_shared<detail::Connection>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &conn->env))) {
    return Error("SQLAllocHandle: the ODBC driver manager cannot allocate an environment");
  }
  // ODBC requires the version to be set on the environment before a connection handle is allocated
  // from it.
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(conn->env, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    return OdbcError("SQLSetEnvAttr", SQL_HANDLE_ENV, conn->env);
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, conn->env, &conn->dbc))) {
    return OdbcError("SQLAllocHandle", SQL_HANDLE_ENV, conn->env);
  }
  const SQLRETURN rc = detail::DriverConnect(conn->dbc, connection_string_);
  if (!SQL_SUCCEEDED(rc)) return OdbcError("SQLDriverConnect", SQL_HANDLE_DBC, conn->dbc);
  conn->connected = true;
  // Stored only once fully connected: after a failure conn_ stays empty, so the next call starts
  // over with fresh handles.
  conn_ = std::move(conn);
  return std::nullopt;
}

Expected<Rows> DB::Query(std::string_view sql, std::vector<std::string> params) {
  if (auto err = Ping()) return *err;
  auto s = std::make_unique<detail::Statement>();
  s->conn = conn_;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn_->dbc, &s->stmt))) {
    s->stmt = SQL_NULL_HSTMT;
    return OdbcError("SQLAllocHandle", SQL_HANDLE_DBC, conn_->dbc);
  }
  if (!SQL_SUCCEEDED(detail::Prepare(s->stmt, sql))) {
    return OdbcError("SQLPrepare", SQL_HANDLE_STMT, s->stmt);
  }
  // Every value is bound as text: SQL_CHAR, or SQL_LONGVARCHAR above 253 characters.
  s->params.reserve(params.size());
  s->indicators.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The reserve above keeps push_back from reallocating. A reallocation would move the strings,
    // and short ones hold their characters inside the object, so addresses already bound would
    // dangle.
    s->params.push_back(text::Utf8ToUtf16(params[i]));
    const std::u16string& p = s->params.back();
    // The length is in bytes, not characters: "abc" gives 6.
    s->indicators[i] = static_cast<SQLLEN>(p.size() * sizeof(char16_t));
    const SQLSMALLINT sql_type = p.size() > 253 ? SQL_LONGVARCHAR : SQL_CHAR;
    // The column size is in UTF-16 units and at least 1, as a size of 0 can be refused; an empty
    // text thus has size 1 and indicator 0. A text of 253 units goes as SQL_CHAR, one of 254 as
    // SQL_LONGVARCHAR.
    const SQLRETURN rc = SQLBindParameter(
        s->stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sql_type,
        std::max<SQLULEN>(1, p.size()), 0, const_cast<char16_t*>(p.data()),
        static_cast<SQLLEN>(p.size() * sizeof(char16_t)), &s->indicators[i]);
    if (!SQL_SUCCEEDED(rc)) return OdbcError("SQLBindParameter", SQL_HANDLE_STMT, s->stmt);
  }
  if (!SQL_SUCCEEDED(SQLExecute(s->stmt))) return OdbcError("SQLExecute", SQL_HANDLE_STMT, s->stmt);
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(s->stmt, &count))) {
    return OdbcError("SQLNumResultCols", SQL_HANDLE_STMT, s->stmt);
  }
  // ODBC numbers columns from 1, while the vectors filled here count from 0. A statement without a
  // result set gives count 0 and leaves them empty.
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    std::string name;
    SQLSMALLINT type = 0;
    if (!SQL_SUCCEEDED(detail::DescribeColumn(s->stmt, i, &name, &type))) {
      return OdbcError("SQLDescribeCol", SQL_HANDLE_STMT, s->stmt);
    }
    detail::Column col{name, type, detail::KindOf(type)};
    s->names.push_back(col.name);
    s->columns.push_back(std::move(col));
  }
  // Moving the unique_ptr leaves the Statement at its address, so the bound pointers into it stay
  // valid.
  return Rows(std::move(s));
}

MaybeError DB::QueryRow(std::string_view sql, std::vector<std::string> params,
                        std::initializer_list<ScanDest> dests) {
  auto rows = Query(sql, std::move(params));
  if (!rows) return rows.error();
  if (!rows->Next()) {
    // Next() also returns false on a failure, so Err() is checked first; otherwise a failed fetch
    // would pass for an empty result.
    if (auto err = rows->Err()) return err;
    return Error(std::string(kNoRowsText));
  }
  return rows->Scan(dests);
}

std::pair<DB, MaybeError> OpenDB(const Config& conf) {
  DB db;
  db.connection_string_ = ConnectionString(CompanyFolder(conf));
  MaybeError err = db.Ping();
  return {std::move(db), std::move(err)};
}

}  // namespace tarq::utils
