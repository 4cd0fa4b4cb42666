// The company tables through unixODBC: handle owners, statements with bound text parameters,
// and column values turned into text the way the kiosk's records expect them. Character
// columns are read as wide text, so they arrive decoded from the table's code page, as UTF-8.
#include "db/db.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "tarq/text_codec.h"

namespace tarq::utils {
namespace detail {

// Owns an environment and a connection handle.
struct Connection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  ~Connection() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

enum class Kind { kText, kDouble, kInteger, kBool, kTime, kBinary };

struct Column {
  std::string name;
  SQLSMALLINT sql_type = SQL_CHAR;
  Kind kind = Kind::kText;
};

struct Cell {
  bool null = false;
  std::string text;  // the value as text
  bool logical = false;
};

// Owns a statement handle, the bound parameters it reads, and the current row.
struct Statement {
  std::shared_ptr<Connection> conn;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::vector<std::u16string> params;
  std::vector<SQLLEN> indicators;
  std::vector<Column> columns;
  std::vector<std::string> names;
  std::vector<Cell> row;
  bool on_row = false;
  MaybeError err;
  ~Statement() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
};

}  // namespace detail

namespace {

using detail::Cell;
using detail::Column;
using detail::Kind;

#ifdef _WIN32
// Windows: the wide entry points, so that texts pass as UTF-16 whatever the system's code page
// (the unsuffixed ones are the ANSI ones there). Texts are UTF-8 on this side.
std::wstring Wide(std::string_view utf8) {
  std::u16string u = text::Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}
std::string Utf8(const wchar_t* w, std::size_t n) {
  return text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

SQLRETURN DriverConnect(SQLHDBC dbc, std::string_view connection_string) {
  std::wstring w = Wide(connection_string);
  SQLSMALLINT out_length = 0;
  return SQLDriverConnectW(dbc, nullptr, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0,
                           &out_length, SQL_DRIVER_NOPROMPT);
}

SQLRETURN Prepare(SQLHSTMT stmt, std::string_view sql) {
  std::wstring w = Wide(sql);
  return SQLPrepareW(stmt, w.data(), static_cast<SQLINTEGER>(w.size()));
}

// One diagnostic record: its SQLSTATE and message.
SQLRETURN DiagRecord(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT i, std::string* state,
                     std::string* message) {
  SQLWCHAR st[8] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::wstring text(1024, L'\0');
  SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, st, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
    text.assign(static_cast<std::size_t>(length) + 1, L'\0');
    rc = SQLGetDiagRecW(handle_type, handle, i, st, &native, text.data(),
                        static_cast<SQLSMALLINT>(text.size()), &length);
  }
  if (!SQL_SUCCEEDED(rc)) return rc;
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
  *state = Utf8(st, std::char_traits<wchar_t>::length(st));
  *message = Utf8(text.data(), n);
  return rc;
}

SQLRETURN DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT i, std::string* name, SQLSMALLINT* type) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT name_length = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  SQLRETURN rc = SQLDescribeColW(stmt, i, buffer, static_cast<SQLSMALLINT>(std::size(buffer)),
                                 &name_length, type, &size, &digits, &nullable);
  if (SQL_SUCCEEDED(rc)) *name = Utf8(buffer, std::char_traits<wchar_t>::length(buffer));
  return rc;
}
#endif

// "<call>: {SQLSTATE} message" for each diagnostic record, joined by line feeds.
Error OdbcError(std::string_view call, SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string text = std::string(call) + ": ";
  bool first = true;
#ifdef _WIN32
  for (SQLSMALLINT i = 1; handle != nullptr; ++i) {
    std::string state, message;
    if (!SQL_SUCCEEDED(DiagRecord(handle_type, handle, i, &state, &message))) break;
    if (!first) text += "\n";
    first = false;
    text += "{" + state + "} " + message;
  }
#else
  for (SQLSMALLINT i = 1; handle != nullptr; ++i) {
    SQLCHAR state[8] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string message(1024, '\0');
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, i, state, &native,
                                 reinterpret_cast<SQLCHAR*>(message.data()),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.assign(static_cast<std::size_t>(length) + 1, '\0');
      rc = SQLGetDiagRec(handle_type, handle, i, state, &native,
                         reinterpret_cast<SQLCHAR*>(message.data()),
                         static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                         message.size() - 1));
    if (!first) text += "\n";
    first = false;
    text += "{" + std::string(reinterpret_cast<char*>(state)) + "} " + message;
  }
#endif
  return Error(std::move(text));
}

// A double as the shortest text that reads back as it, in exponent form when the decimal
// exponent is below -4 or 6 or more (1e+06, 1.5e-05); "NaN", "+Inf" and "-Inf" for the values
// that are not numbers.
std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  const std::string sci(buf, end);  // [-]d[.ddd]e(+|-)dd
  const auto e = sci.find('e');
  const int exponent = std::stoi(sci.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return sci;  // to_chars writes at least two exponent digits
  const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// RFC 3339 with the local zone's offset ("Z" for UTC), fractional seconds only when not zero.
std::string FormatTimestamp(const SQL_TIMESTAMP_STRUCT& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  std::tm local = tm;
  (void)std::mktime(&local);  // fills tm_gmtoff for that local time
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (t.fraction != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.fraction));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
#ifdef _WIN32
  std::tm as_utc = tm;  // the local clock read as UTC, less the real time: the zone's offset
  const long offset = static_cast<long>(_mkgmtime(&as_utc) - std::mktime(&local));
#else
  const long offset = local.tm_gmtoff;
#endif
  if (offset == 0) return out + "Z";
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + buf;
}

Kind KindOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return Kind::kDouble;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return Kind::kInteger;
    case SQL_BIT:
      return Kind::kBool;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Kind::kTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return Kind::kBinary;
    default:
      return Kind::kText;
  }
}

// Reads column `index` (0-based) of the current row.
MaybeError ReadCell(detail::Statement& s, std::size_t index, Cell& cell) {
  const Column& col = s.columns[index];
  const auto number = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN ind = 0;
  SQLRETURN rc;
  cell = Cell();
  auto failed = [&] { return OdbcError("SQLGetData", SQL_HANDLE_STMT, s.stmt); };
  switch (col.kind) {
    case Kind::kText: {
      // As wide text, which the driver decodes from the table's code page.
      std::u16string wide;
      char16_t buf[2048];
      for (;;) {
        rc = SQLGetData(s.stmt, number, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return failed();
        if (ind == SQL_NULL_DATA) {
          cell.null = true;
          return std::nullopt;
        }
        const std::size_t room = sizeof buf - sizeof(char16_t);  // less the terminator
        const std::size_t got = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room
                                    ? room
                                    : static_cast<std::size_t>(ind);
        wide.append(buf, got / sizeof(char16_t));
        if (rc == SQL_SUCCESS) break;
      }
      cell.text = text::Utf16ToUtf8(wide);
      return std::nullopt;
    }
    case Kind::kBinary: {
      char buf[4096];
      for (;;) {
        rc = SQLGetData(s.stmt, number, SQL_C_BINARY, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return failed();
        if (ind == SQL_NULL_DATA) {
          cell.null = true;
          return std::nullopt;
        }
        const std::size_t got = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > sizeof buf
                                    ? sizeof buf
                                    : static_cast<std::size_t>(ind);
        cell.text.append(buf, got);
        if (rc == SQL_SUCCESS) break;
      }
      return std::nullopt;
    }
    case Kind::kDouble: {
      double v = 0;
      rc = SQLGetData(s.stmt, number, SQL_C_DOUBLE, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = FormatDouble(v);
      return std::nullopt;
    }
    case Kind::kInteger: {
      std::int64_t v = 0;
      rc = SQLGetData(s.stmt, number, SQL_C_SBIGINT, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = std::to_string(v);
      return std::nullopt;
    }
    case Kind::kBool: {
      unsigned char v = 0;
      rc = SQLGetData(s.stmt, number, SQL_C_BIT, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      cell.logical = v != 0;
      if (!cell.null) cell.text = cell.logical ? "true" : "false";
      return std::nullopt;
    }
    case Kind::kTime: {
      SQL_TIMESTAMP_STRUCT v{};
      rc = SQLGetData(s.stmt, number, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
      if (!SQL_SUCCEEDED(rc)) return failed();
      cell.null = ind == SQL_NULL_DATA;
      if (!cell.null) cell.text = FormatTimestamp(v);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A text in double quotes, with its quotes and backslashes escaped, for the error texts.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* DriverTypeName(Kind k) {
  switch (k) {
    case Kind::kDouble:
      return "float64";
    case Kind::kInteger:
      return "int64";
    case Kind::kBool:
      return "bool";
    case Kind::kTime:
      return "time.Time";
    default:
      return "[]uint8";
  }
}

}  // namespace

bool IsNoRows(const Error& err) { return err.text() == kNoRowsText; }

std::string ConnectionString(std::string_view dir_empresa) {
  return "Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=" +
         std::string(dir_empresa) +
         "; Exclusive=No; Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;";
}

// ---- Rows ----

Rows::Rows(std::unique_ptr<detail::Statement> stmt) : stmt_(std::move(stmt)) {}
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
    s.err = OdbcError("SQLFetch", SQL_HANDLE_STMT, s.stmt);
    Close();
    return false;
  }
  s.row.resize(s.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    if (auto err = ReadCell(s, i, s.row[i])) {
      s.err = std::move(err);
      Close();
      return false;
    }
  }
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
    const Cell& cell = s.row[i];
    const Column& col = s.columns[i];
    const std::string where =
        "sql: Scan error on column index " + std::to_string(i) + ", name " + Quote(col.name) + ": ";
    if (auto* text = std::get_if<std::string*>(&dest)) {
      if (cell.null) return Error(where + "converting NULL to string is unsupported");
      **text = cell.text;
    } else if (auto* integer = std::get_if<int*>(&dest)) {
      if (cell.null) return Error(where + "converting NULL to int is unsupported");
      long long v = 0;
      const char* b = cell.text.data();
      const char* e = b + cell.text.size();
      const auto [p, ec] = std::from_chars(*b == '+' ? b + 1 : b, e, v);
      if (ec != std::errc() || p != e || cell.text.empty()) {
        const char* why =
            ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
        return Error(where + "converting driver.Value type " + DriverTypeName(col.kind) + " (" +
                     Quote(cell.text) + ") to a int: " + why);
      }
      **integer = static_cast<int>(v);
    } else if (auto* flag = std::get_if<bool*>(&dest)) {
      if (cell.null)
        return Error(where + "sql/driver: couldn't convert <nil> (<nil>) into type bool");
      if (col.kind == Kind::kBool) {
        **flag = cell.logical;
      } else {
        static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
        static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
        bool known = false;
        for (auto t : kTrue) known |= cell.text == t && (** flag = true, true);
        for (auto f : kFalse) known |= cell.text == f && (** flag = false, true);
        if (!known) {
          return Error(where + "sql/driver: couldn't convert " + Quote(cell.text) +
                       " into type bool");
        }
      }
    }
    ++i;
  }
  return std::nullopt;
}

MaybeError Rows::Err() const { return stmt_ ? stmt_->err : std::nullopt; }

const std::vector<std::string>& Rows::Columns() const {
  static const std::vector<std::string> kNone;
  return stmt_ ? stmt_->names : kNone;
}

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

void DB::Close() { conn_.reset(); }

MaybeError DB::Ping() {
  if (conn_) return std::nullopt;
  auto conn = std::make_shared<detail::Connection>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &conn->env))) {
    return Error("SQLAllocHandle: the ODBC driver manager cannot allocate an environment");
  }
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(conn->env, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    return OdbcError("SQLSetEnvAttr", SQL_HANDLE_ENV, conn->env);
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, conn->env, &conn->dbc))) {
    return OdbcError("SQLAllocHandle", SQL_HANDLE_ENV, conn->env);
  }
#ifdef _WIN32
  const SQLRETURN rc = DriverConnect(conn->dbc, connection_string_);
#else
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc =
      SQLDriverConnect(conn->dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection_string_.data()),
                       static_cast<SQLSMALLINT>(connection_string_.size()), nullptr, 0, &out_length,
                       SQL_DRIVER_NOPROMPT);
#endif
  if (!SQL_SUCCEEDED(rc)) return OdbcError("SQLDriverConnect", SQL_HANDLE_DBC, conn->dbc);
  conn->connected = true;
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
  std::string text(sql);
#ifdef _WIN32
  if (!SQL_SUCCEEDED(Prepare(s->stmt, text))) {
#else
  if (!SQL_SUCCEEDED(SQLPrepare(s->stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size())))) {
#endif
    return OdbcError("SQLPrepare", SQL_HANDLE_STMT, s->stmt);
  }
  // Every value is bound as text: SQL_CHAR, or SQL_LONGVARCHAR above 253 characters.
  s->params.reserve(params.size());
  s->indicators.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    s->params.push_back(text::Utf8ToUtf16(params[i]));
    const std::u16string& p = s->params.back();
    s->indicators[i] = static_cast<SQLLEN>(p.size() * sizeof(char16_t));
    const SQLSMALLINT sql_type = p.size() > 253 ? SQL_LONGVARCHAR : SQL_CHAR;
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
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
#ifdef _WIN32
    std::string column_name;
    SQLSMALLINT type = 0;
    if (!SQL_SUCCEEDED(DescribeColumn(s->stmt, i, &column_name, &type)))
      return OdbcError("SQLDescribeCol", SQL_HANDLE_STMT, s->stmt);
    Column col{column_name, type, KindOf(type)};
    s->names.push_back(col.name);
    s->columns.push_back(std::move(col));
#else
    SQLCHAR name[256] = {};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(s->stmt, i, name, sizeof name, &name_length, &type, &size,
                                      &digits, &nullable))) {
      return OdbcError("SQLDescribeCol", SQL_HANDLE_STMT, s->stmt);
    }
    Column col{reinterpret_cast<char*>(name), type, KindOf(type)};
    s->names.push_back(col.name);
    s->columns.push_back(std::move(col));
#endif
  }
  return Rows(std::move(s));
}

MaybeError DB::QueryRow(std::string_view sql, std::vector<std::string> params,
                        std::initializer_list<ScanDest> dests) {
  auto rows = Query(sql, std::move(params));
  if (!rows) return rows.error();
  if (!rows->Next()) {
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
