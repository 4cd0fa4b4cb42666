// The ODBC 3 entry points of the driver (ANSI and UTF-16 "W" forms), over the handles,
// the SQL parser and the query engine: handles, connecting, attributes, preparing and running
// statements with their parameters, fetching. Reading values, the metadata answers and the
// diagnostics are in the files named in driver_calls.h.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "code_page.h"
#include "connect.h"
#include "driver_calls.h"
#include "handles.h"
#include "strings_out.h"
#include "tarq/text_codec.h"

using namespace tarq::odbc;
using namespace tarq::text;

namespace {

template <class T>
T* As(SQLHANDLE h, SQLSMALLINT type) {
  auto* base = static_cast<Handle*>(h);
  if (!base || base->type != type) return nullptr;
  base->diags.clear();
  return static_cast<T*>(base);
}
Stmt* AsStmt(SQLHANDLE h) { return As<Stmt>(h, SQL_HANDLE_STMT); }
Dbc* AsDbc(SQLHANDLE h) { return As<Dbc>(h, SQL_HANDLE_DBC); }

SQLRETURN DoDriverConnect(Dbc* dbc, const std::string& in, std::string& out) {
  if (dbc->connected) return dbc->Error("08002", "Connection name in use.");
  if (auto err = Connect(*dbc, ParseConnectionString(in))) return dbc->Error(*err);
  dbc->connection_string = in;
  out = in;
  return SQL_SUCCESS;
}

SQLRETURN DoPrepare(Stmt* st, const std::string& sql) {
  st->CloseCursor();
  st->select.reset();
  ParseResult parsed = ParseSelect(sql);
  if (!parsed.select) return st->Error("42000", parsed.error);
  st->select = std::move(parsed.select);
  return SQL_SUCCESS;
}

// A binary integer of type T at `p`, which need not be aligned.
template <typename T>
std::int64_t Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The integer held by an integer parameter's C value: a signed binary integer, or a text that
// is exactly one (digits after an optional sign).
std::optional<std::int64_t> ParamInteger(const ParamBinding& b, SQLLEN ind) {
  SQLSMALLINT c_type = b.c_type;
  if (c_type == SQL_C_DEFAULT) {
    c_type = b.sql_type == SQL_BIGINT     ? SQL_C_SBIGINT
             : b.sql_type == SQL_SMALLINT ? SQL_C_SSHORT
             : b.sql_type == SQL_TINYINT  ? SQL_C_STINYINT
                                          : SQL_C_SLONG;
  }
  switch (c_type) {
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return Load<SQLINTEGER>(b.value);
    case SQL_C_SBIGINT:
      return Load<SQLBIGINT>(b.value);
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return Load<SQLSMALLINT>(b.value);
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return Load<SQLSCHAR>(b.value);
    case SQL_C_CHAR: {
      const char* p = static_cast<const char*>(b.value);
      const std::string text =
          ind == SQL_NTS ? std::string(p)
                         : std::string(p, static_cast<std::size_t>(std::max<SQLLEN>(0, ind)));
      std::int64_t v = 0;
      const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
      const char* last = text.data() + text.size();
      if (first != text.data() && first != last && *first == '-') return std::nullopt;
      const auto [end, ec] = std::from_chars(first, last, v);
      if (ec != std::errc() || end != last || first == end) return std::nullopt;
      return v;
    }
    default:
      return std::nullopt;
  }
}

// The value of bound parameter `binding`: an integer when bound with an integer SQL type,
// else its text in the tables' code page.
SQLRETURN ParamValue(Stmt* st, SQLUSMALLINT number, const ParamBinding& b, Param& out) {
  const SQLLEN ind = b.indicator ? *b.indicator : SQL_NTS;
  if (ind == SQL_NULL_DATA)
    return st->Error("HYC00", "Parameter " + std::to_string(number) +
                                  " is null; null values cannot be compared.");
  if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
    return st->Error("HYC00", "Parameters sent at execution are not supported.");
  }
  bool integer = false;
  switch (b.sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      break;
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      integer = true;
      break;
    default:
      return st->Error("HYC00", "Parameter " + std::to_string(number) +
                                    ": only text and integer parameters are supported.");
  }
  if (!b.value) return st->Error("07002", "Parameter " + std::to_string(number) + " has no value.");
  if (integer) {
    const auto v = ParamInteger(b, ind);
    if (!v) {
      return st->Error("22018", "Parameter " + std::to_string(number) +
                                    ": not an integer of a supported C type.");
    }
    out = Param::Integer(*v);
    return SQL_SUCCESS;
  }
  switch (b.c_type) {
    case SQL_C_CHAR:
    case SQL_C_DEFAULT: {
      const char* p = static_cast<const char*>(b.value);
      out = ind == SQL_NTS ? std::string(p)
                           : std::string(p, static_cast<std::size_t>(std::max<SQLLEN>(0, ind)));
      return SQL_SUCCESS;
    }
    case SQL_C_WCHAR: {
      const auto* p = static_cast<const char16_t*>(b.value);
      std::u16string w =
          ind == SQL_NTS
              ? std::u16string(p)
              : std::u16string(p, static_cast<std::size_t>(std::max<SQLLEN>(0, ind)) / 2);
      out = EncodeCodePage(w, st->code_page);
      return SQL_SUCCESS;
    }
    default:
      return st->Error("HYC00", "Parameter " + std::to_string(number) +
                                    ": only SQL_C_CHAR and SQL_C_WCHAR values are supported.");
  }
}

SQLRETURN DoExecute(Stmt* st) {
  st->CloseCursor();
  if (!st->select) return st->Error("HY010", "Function sequence error: no statement is prepared.");
  st->code_page = TableCodePage(st->dbc->options.source_db, st->select->from.name);
  std::vector<Param> params;
  for (int i = 1; i <= st->select->param_count; ++i) {
    const auto it = st->params.find(static_cast<SQLUSMALLINT>(i));
    if (it == st->params.end())
      return st->Error("07002",
                       "COUNT field incorrect: parameter " + std::to_string(i) + " is not bound.");
    Param value("");
    if (SQLRETURN rc = ParamValue(st, static_cast<SQLUSMALLINT>(i), it->second, value);
        rc != SQL_SUCCESS)
      return rc;
    params.push_back(std::move(value));
  }
  std::optional<SqlError> error;
  st->result = StartQuery(*st->select, st->dbc->options, params, error);
  if (error) return st->Error(*error);
  return SQL_SUCCESS;
}

SQLRETURN DoTables(Stmt* st) {
  st->CloseCursor();
  st->select.reset();
  st->code_page = 1252;  // file names, not table texts
  std::optional<SqlError> error;
  st->result = ListTables(st->dbc->options, error);
  if (error) return st->Error(*error);
  return SQL_SUCCESS;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (!output) return SQL_ERROR;
  *output = SQL_NULL_HANDLE;
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new (std::nothrow) Env();
      break;
    case SQL_HANDLE_DBC: {
      auto* env = As<Env>(input, SQL_HANDLE_ENV);
      if (!env) return SQL_INVALID_HANDLE;
      *output = new (std::nothrow) Dbc(env);
      break;
    }
    case SQL_HANDLE_STMT: {
      auto* dbc = AsDbc(input);
      if (!dbc) return SQL_INVALID_HANDLE;
      if (!dbc->connected) return dbc->Error("08003", "Connection not open.");
      *output = new (std::nothrow) Stmt(dbc);
      break;
    }
    default:
      return SQL_ERROR;
  }
  return *output ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  auto* h = static_cast<Handle*>(handle);
  if (!h || h->type != type) return SQL_INVALID_HANDLE;
  delete h;  // handles are owned by the driver manager's calls: allocated above, freed here
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  auto* e = As<Env>(env, SQL_HANDLE_ENV);
  if (!e) return SQL_INVALID_HANDLE;
  if (attribute == SQL_ATTR_ODBC_VERSION)
    e->odbc_version = static_cast<SQLINTEGER>(reinterpret_cast<SQLLEN>(value));
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* length) {
  auto* e = As<Env>(env, SQL_HANDLE_ENV);
  if (!e) return SQL_INVALID_HANDLE;
  SQLINTEGER v = attribute == SQL_ATTR_ODBC_VERSION ? e->odbc_version : 0;
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in, SQLSMALLINT in_length,
                                   SQLCHAR* out, SQLSMALLINT out_capacity, SQLSMALLINT* out_length,
                                   SQLUSMALLINT) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  std::string completed;
  SQLRETURN rc = DoDriverConnect(dbc, InText(in, in_length), completed);
  if (!SQL_SUCCEEDED(rc)) return rc;
  return PutText(*dbc, completed, out, out_capacity, out_length, false, Units::kChars);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT in_length,
                                    SQLWCHAR* out, SQLSMALLINT out_capacity,
                                    SQLSMALLINT* out_length, SQLUSMALLINT) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  std::string completed;
  SQLRETURN rc = DoDriverConnect(dbc, Utf16ToUtf8(InWide(in, in_length)), completed);
  if (!SQL_SUCCEEDED(rc)) return rc;
  return PutText(*dbc, completed, out, out_capacity, out_length, true, Units::kChars);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR*,
                             SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  std::string ignored;
  return DoDriverConnect(dbc, "DSN=" + InText(dsn, dsn_length), ignored);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* dsn, SQLSMALLINT dsn_length, SQLWCHAR*,
                              SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  std::string ignored;
  return DoDriverConnect(dbc, "DSN=" + Utf16ToUtf8(InWide(dsn, dsn_length)), ignored);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  dbc->connected = false;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT info, SQLPOINTER value,
                             SQLSMALLINT capacity, SQLSMALLINT* length) {
  Dbc* dbc = AsDbc(hdbc);
  return dbc ? DoGetInfo(dbc, info, value, capacity, length, false) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT info, SQLPOINTER value,
                              SQLSMALLINT capacity, SQLSMALLINT* length) {
  Dbc* dbc = AsDbc(hdbc);
  return dbc ? DoGetInfo(dbc, info, value, capacity, length, true) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return AsDbc(hdbc) ? SQL_SUCCESS : SQL_INVALID_HANDLE;  // read-only tables: nothing to set
}
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l) {
  return SQLSetConnectAttr(hdbc, a, v, l);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER, SQLINTEGER* length) {
  Dbc* dbc = AsDbc(hdbc);
  if (!dbc) return SQL_INVALID_HANDLE;
  SQLUINTEGER v = 0;
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
      v = SQL_AUTOCOMMIT_ON;
      break;
    case SQL_ATTR_CONNECTION_DEAD:
      v = dbc->connected ? SQL_CD_FALSE : SQL_CD_TRUE;
      break;
    case SQL_ATTR_ACCESS_MODE:
      v = SQL_MODE_READ_ONLY;
      break;
    case SQL_ATTR_TXN_ISOLATION:
      v = 0;
      break;
    default:
      return dbc->Error("HY092", "Invalid attribute identifier.");
  }
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER a, SQLPOINTER v, SQLINTEGER c,
                                     SQLINTEGER* l) {
  return SQLGetConnectAttr(hdbc, a, v, c, l);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoSetStmtAttr(st, attribute, value) : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l) {
  return SQLSetStmtAttr(h, a, v, l);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoGetStmtAttr(st, attribute, value, length) : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER c,
                                  SQLINTEGER* l) {
  return SQLGetStmtAttr(h, a, v, c, l);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* sql, SQLINTEGER length) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoPrepare(st, InText(sql, length)) : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* sql, SQLINTEGER length) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoPrepare(st, Utf16ToCp1252(InWide(sql, length))) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoExecute(st) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* sql, SQLINTEGER length) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  const SQLRETURN rc = DoPrepare(st, InText(sql, length));
  return SQL_SUCCEEDED(rc) ? DoExecute(st) : rc;
}
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* sql, SQLINTEGER length) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  const SQLRETURN rc = DoPrepare(st, Utf16ToCp1252(InWide(sql, length)));
  return SQL_SUCCEEDED(rc) ? DoExecute(st) : rc;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* count) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (count) *count = static_cast<SQLSMALLINT>(st->select ? st->select->param_count : 0);
  return SQL_SUCCESS;
}

// A parameter is described as text, up to a field's width; one bound with an integer SQL type
// is taken as an integer.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT* type,
                                   SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (!st->select) return st->Error("HY010", "Function sequence error: no statement is prepared.");
  if (number < 1 || number > st->select->param_count)
    return st->Error("07009", "Invalid descriptor index.");
  if (type) *type = SQL_VARCHAR;
  if (size) *size = 254;
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NO_NULLS;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT io,
                                   SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN, SQLSMALLINT,
                                   SQLPOINTER value, SQLLEN capacity, SQLLEN* indicator) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (number < 1) return st->Error("07009", "Invalid descriptor index.");
  if (io != SQL_PARAM_INPUT)
    return st->Error("HY105", "Invalid parameter type: only input parameters.");
  st->params[number] = ParamBinding{c_type, sql_type, value, capacity, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* count) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (count) *count = st->result ? static_cast<SQLSMALLINT>(st->result->columns().size()) : 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* name_length, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoDescribeCol(st, column, name, capacity, name_length, type, size, digits, nullable,
                            false)
            : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT capacity, SQLSMALLINT* name_length, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoDescribeCol(st, column, name, static_cast<SQLSMALLINT>(capacity * 2), name_length,
                            type, size, digits, nullable, true)
            : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                  SQLLEN* numeric) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoColAttribute(st, column, field, text, capacity, length, numeric, false)
            : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                   SQLLEN* numeric) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoColAttribute(st, column, field, text, capacity, length, numeric, true)
            : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoFetch(st) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT orientation, SQLLEN) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (orientation != SQL_FETCH_NEXT)
    return st->Error("HY106", "Fetch type out of range: cursors are forward-only.");
  return DoFetch(st);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type,
                             SQLPOINTER target, SQLLEN capacity, SQLLEN* indicator) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoGetData(st, column, c_type, target, capacity, indicator) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* count) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (count) *count = -1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  return AsStmt(hstmt) ? SQL_NO_DATA : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  if (!st->result) return st->Error("24000", "Invalid cursor state.");
  st->CloseCursor();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  return AsStmt(hstmt) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  switch (option) {
    case SQL_CLOSE:
      st->CloseCursor();
      return SQL_SUCCESS;
    case SQL_UNBIND:
      st->bound.clear();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      st->params.clear();
      return SQL_SUCCESS;
    case SQL_DROP:
      delete st;
      return SQL_SUCCESS;
    default:
      return st->Error("HY092", "Invalid attribute/option identifier.");
  }
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type,
                             SQLPOINTER target, SQLLEN capacity, SQLLEN* indicator) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoBindCol(st, column, c_type, target, capacity, indicator) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                            SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoTables(st) : SQL_INVALID_HANDLE;
}
SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                             SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  Stmt* st = AsStmt(hstmt);
  return st ? DoTables(st) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT capacity, SQLSMALLINT* length) {
  return DoGetDiagRec(type, handle, number, state, native, message, capacity, length, false);
}
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                 SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT capacity, SQLSMALLINT* length) {
  return DoGetDiagRec(type, handle, number, state, native, message, capacity, length, true);
}
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                                  SQLSMALLINT* length) {
  return DoGetDiagField(type, handle, number, field, value, capacity, length, false);
}
SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                   SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                                   SQLSMALLINT* length) {
  return DoGetDiagField(type, handle, number, field, value, capacity, length, true);
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  if (!AsDbc(hdbc)) return SQL_INVALID_HANDLE;
  static constexpr SQLUSMALLINT kOffered[] = {
      SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,    SQL_API_SQLSETENVATTR,
      SQL_API_SQLGETENVATTR,     SQL_API_SQLDRIVERCONNECT, SQL_API_SQLCONNECT,
      SQL_API_SQLDISCONNECT,     SQL_API_SQLGETINFO,       SQL_API_SQLSETCONNECTATTR,
      SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR,   SQL_API_SQLGETSTMTATTR,
      SQL_API_SQLPREPARE,        SQL_API_SQLEXECUTE,       SQL_API_SQLEXECDIRECT,
      SQL_API_SQLNUMPARAMS,      SQL_API_SQLBINDPARAMETER, SQL_API_SQLNUMRESULTCOLS,
      SQL_API_SQLDESCRIBECOL,    SQL_API_SQLCOLATTRIBUTE,  SQL_API_SQLFETCH,
      SQL_API_SQLGETDATA,        SQL_API_SQLROWCOUNT,      SQL_API_SQLMORERESULTS,
      SQL_API_SQLCLOSECURSOR,    SQL_API_SQLCANCEL,        SQL_API_SQLFREESTMT,
      SQL_API_SQLTABLES,         SQL_API_SQLGETDIAGREC,    SQL_API_SQLGETDIAGFIELD,
      SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLENDTRAN,       SQL_API_SQLBINDCOL,
      SQL_API_SQLFETCHSCROLL,    SQL_API_SQLDESCRIBEPARAM};
  auto offered = [](SQLUSMALLINT f) {
    for (SQLUSMALLINT o : kOffered) {
      if (o == f) return true;
    }
    return false;
  };
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
    for (SQLUSMALLINT o : kOffered) supported[o >> 4] |= static_cast<SQLUSMALLINT>(1 << (o & 0xF));
  } else if (function == SQL_API_ALL_FUNCTIONS) {
    std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
    for (SQLUSMALLINT o : kOffered) {
      if (o < 100) supported[o] = SQL_TRUE;
    }
  } else {
    *supported = offered(function) ? SQL_TRUE : SQL_FALSE;
  }
  return SQL_SUCCESS;
}

}  // extern "C"
