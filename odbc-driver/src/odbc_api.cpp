// The ODBC 3 entry points of the driver (ANSI and UTF-16 "W" forms), over the handles,
// the SQL parser and the query engine.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "code_page.h"
#include "connect.h"
#include "format.h"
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

// The text of bound parameter `binding`, in the tables' code page.
SQLRETURN ParamText(Stmt* st, SQLUSMALLINT number, const ParamBinding& b, std::string& out) {
  const SQLLEN ind = b.indicator ? *b.indicator : SQL_NTS;
  if (ind == SQL_NULL_DATA)
    return st->Error("HYC00", "Parameter " + std::to_string(number) +
                                  " is null; null values cannot be compared.");
  if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
    return st->Error("HYC00", "Parameters sent at execution are not supported.");
  }
  switch (b.sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      break;
    default:
      return st->Error(
          "HYC00", "Parameter " + std::to_string(number) + ": only text parameters are supported.");
  }
  if (!b.value) return st->Error("07002", "Parameter " + std::to_string(number) + " has no value.");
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
  std::vector<std::string> params;
  for (int i = 1; i <= st->select->param_count; ++i) {
    const auto it = st->params.find(static_cast<SQLUSMALLINT>(i));
    if (it == st->params.end())
      return st->Error("07002",
                       "COUNT field incorrect: parameter " + std::to_string(i) + " is not bound.");
    std::string text;
    if (SQLRETURN rc = ParamText(st, static_cast<SQLUSMALLINT>(i), it->second, text);
        rc != SQL_SUCCESS)
      return rc;
    params.push_back(std::move(text));
  }
  std::optional<SqlError> error;
  st->result = StartQuery(*st->select, st->dbc->options, params, error);
  if (error) return st->Error(*error);
  return SQL_SUCCESS;
}

SQLSMALLINT DefaultCType(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_DECIMAL:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:
      return SQL_C_CHAR;
  }
}

template <class T>
SQLRETURN PutFixed(T value, SQLPOINTER target, SQLLEN* ind) {
  if (target) std::memcpy(target, &value, sizeof value);
  if (ind) *ind = sizeof value;
  return SQL_SUCCESS;
}

SQLRETURN DoGetData(Stmt* st, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN capacity, SQLLEN* ind) {
  if (!st->result || !st->on_row) return st->Error("24000", "Invalid cursor state.");
  const auto& cols = st->result->columns();
  if (column < 1 || column > cols.size()) return st->Error("07009", "Invalid descriptor index.");
  if (c_type == SQL_C_DEFAULT || c_type == SQL_ARD_TYPE)
    c_type = DefaultCType(cols[column - 1].sql_type);
  const bool texty = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY;
  if (texty && st->part_column == column) {
    if (st->part_done) return SQL_NO_DATA;
  } else {
    Value v;
    if (auto err = st->result->Get(column - 1, v)) return st->Error(*err);
    if (v.kind == ValueKind::kNull) {
      if (!ind) return st->Error("22002", "Indicator variable required but not supplied.");
      *ind = SQL_NULL_DATA;
      return SQL_SUCCESS;
    }
    auto number = [&](double& out) -> bool {
      switch (v.kind) {
        case ValueKind::kNumber:
          out = v.number;
          return true;
        case ValueKind::kInteger:
          out = static_cast<double>(v.integer);
          return true;
        case ValueKind::kLogical:
          out = v.logical;
          return true;
        case ValueKind::kText: {
          const auto n = tarq::dbf::DecodeNumber(v.text);
          if (n) out = *n;
          return n.has_value();
        }
        default:
          return false;
      }
    };
    double d = 0;
    switch (c_type) {
      case SQL_C_CHAR:
      case SQL_C_BINARY:
        st->part_data = ValueAsText(v);
        break;
      case SQL_C_WCHAR: {
        const std::u16string w = DecodeCodePage(ValueAsText(v), st->code_page);
        st->part_data.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        break;
      }
      case SQL_C_DOUBLE:
      case SQL_C_FLOAT:
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        return c_type == SQL_C_DOUBLE ? PutFixed(d, target, ind)
                                      : PutFixed(static_cast<float>(d), target, ind);
      case SQL_C_SLONG:
      case SQL_C_LONG:
      case SQL_C_SBIGINT:
      case SQL_C_SSHORT:
      case SQL_C_SHORT:
      case SQL_C_ULONG:
      case SQL_C_UBIGINT: {
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        const double t = std::trunc(d);
        const bool wide = c_type == SQL_C_SBIGINT || c_type == SQL_C_UBIGINT;
        const bool small = c_type == SQL_C_SSHORT || c_type == SQL_C_SHORT;
        const double lo = wide ? -9.2e18 : small ? -32768.0 : -2147483648.0;
        const double hi = wide ? 9.2e18 : small ? 32767.0 : 2147483647.0;
        if (t < lo || t > hi) return st->Error("22003", "Numeric value out of range.");
        if (wide) return PutFixed(static_cast<std::int64_t>(t), target, ind);
        if (small) return PutFixed(static_cast<std::int16_t>(t), target, ind);
        return PutFixed(static_cast<std::int32_t>(t), target, ind);
      }
      case SQL_C_BIT:
        if (!number(d))
          return st->Error("22018", "Invalid character value for cast specification.");
        return PutFixed(static_cast<unsigned char>(d != 0), target, ind);
      case SQL_C_TYPE_DATE:
      case SQL_C_DATE: {
        if (v.kind != ValueKind::kDate && v.kind != ValueKind::kDateTime)
          return st->Error("07006", "Restricted data type attribute violation.");
        SQL_DATE_STRUCT s{static_cast<SQLSMALLINT>(v.datetime.date.year),
                          static_cast<SQLUSMALLINT>(v.datetime.date.month),
                          static_cast<SQLUSMALLINT>(v.datetime.date.day)};
        return PutFixed(s, target, ind);
      }
      case SQL_C_TYPE_TIMESTAMP:
      case SQL_C_TIMESTAMP: {
        if (v.kind != ValueKind::kDate && v.kind != ValueKind::kDateTime)
          return st->Error("07006", "Restricted data type attribute violation.");
        const auto& t = v.datetime;
        SQL_TIMESTAMP_STRUCT s{static_cast<SQLSMALLINT>(t.date.year),
                               static_cast<SQLUSMALLINT>(t.date.month),
                               static_cast<SQLUSMALLINT>(t.date.day),
                               static_cast<SQLUSMALLINT>(t.hour),
                               static_cast<SQLUSMALLINT>(t.minute),
                               static_cast<SQLUSMALLINT>(t.second),
                               static_cast<SQLUINTEGER>(t.millisecond) * 1000000u};
        return PutFixed(s, target, ind);
      }
      default:
        return st->Error("HYC00",
                         "Conversion to C type " + std::to_string(c_type) + " is not supported.");
    }
    st->part_column = column;
    st->part_offset = 0;
    st->part_done = false;
  }
  // Character and binary data, possibly in parts.
  const std::size_t terminator = c_type == SQL_C_CHAR ? 1 : c_type == SQL_C_WCHAR ? 2 : 0;
  const std::size_t left = st->part_data.size() - st->part_offset;
  if (ind) *ind = static_cast<SQLLEN>(left);
  if (!target || capacity < 0) {
    if (!target) return SQL_SUCCESS;
    return st->Error("HY090", "Invalid string or buffer length.");
  }
  const std::size_t room = static_cast<std::size_t>(capacity) > terminator
                               ? (static_cast<std::size_t>(capacity) - terminator) &
                                     ~std::size_t(terminator == 2 ? 1 : 0)
                               : 0;
  const std::size_t n = std::min(left, room);
  std::memcpy(target, st->part_data.data() + st->part_offset, n);
  if (terminator && static_cast<std::size_t>(capacity) >= terminator)
    std::memset(static_cast<char*>(target) + n, 0, terminator);
  st->part_offset += n;
  if (n < left) return st->Warning("01004", "String data, right truncated.");
  st->part_done = true;
  return SQL_SUCCESS;
}

SQLRETURN DoDescribeCol(Stmt* st, SQLUSMALLINT column, SQLPOINTER name, SQLSMALLINT capacity,
                        SQLSMALLINT* name_length, SQLSMALLINT* type, SQLULEN* size,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable, bool wide) {
  if (!st->result) return st->Error("07005", "Prepared statement not a cursor-specification.");
  const auto& cols = st->result->columns();
  if (column < 1 || column > cols.size()) return st->Error("07009", "Invalid descriptor index.");
  const ColumnInfo& c = cols[column - 1];
  if (type) *type = c.sql_type;
  if (size) *size = c.size;
  if (digits) *digits = c.decimals;
  if (nullable) *nullable = c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  return PutText(*st, c.name, name, capacity, name_length, wide, Units::kChars);
}

const char* TypeName(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR:
      return "char";
    case SQL_VARCHAR:
      return "varchar";
    case SQL_LONGVARCHAR:
      return "memo";
    case SQL_DECIMAL:
      return "numeric";
    case SQL_DOUBLE:
      return "double";
    case SQL_INTEGER:
      return "integer";
    case SQL_BIT:
      return "logical";
    case SQL_TYPE_DATE:
      return "date";
    case SQL_TYPE_TIMESTAMP:
      return "datetime";
    default:
      return "binary";
  }
}

SQLRETURN DoColAttribute(Stmt* st, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                         SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric, bool wide) {
  if (!st->result) return st->Error("07005", "Prepared statement not a cursor-specification.");
  const auto& cols = st->result->columns();
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    if (numeric) *numeric = static_cast<SQLLEN>(cols.size());
    return SQL_SUCCESS;
  }
  if (column < 1 || column > cols.size()) return st->Error("07009", "Invalid descriptor index.");
  const ColumnInfo& c = cols[column - 1];
  auto num = [&](SQLLEN v) {
    if (numeric) *numeric = v;
    return SQL_SUCCESS;
  };
  auto str = [&](const std::string& s) {
    return PutText(*st, s, text, capacity, length, wide, Units::kBytes);
  };
  const SQLLEN display = c.sql_type == SQL_DECIMAL   ? static_cast<SQLLEN>(c.size) + 2
                         : c.sql_type == SQL_DOUBLE  ? 24
                         : c.sql_type == SQL_INTEGER ? 11
                                                     : static_cast<SQLLEN>(c.size);
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_COLUMN_NAME:
    case SQL_DESC_BASE_COLUMN_NAME:
      return str(c.name);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
      return str(c.table);
    case SQL_DESC_TYPE_NAME:
      return str(TypeName(c.sql_type));
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
      return str("");
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
      return num(c.sql_type);
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_OCTET_LENGTH:
      return num(static_cast<SQLLEN>(c.size));
    case SQL_DESC_DISPLAY_SIZE:
      return num(display);
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
      return num(c.decimals);
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
      return num(c.nullable ? SQL_NULLABLE : SQL_NO_NULLS);
    case SQL_DESC_UNSIGNED:
      return num(c.sql_type == SQL_CHAR || c.sql_type == SQL_VARCHAR ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_UNNAMED:
      return num(SQL_NAMED);
    case SQL_DESC_SEARCHABLE:
      return num(SQL_PRED_SEARCHABLE);
    case SQL_DESC_UPDATABLE:
      return num(SQL_ATTR_READONLY);
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_FIXED_PREC_SCALE:
      return num(SQL_FALSE);
    case SQL_DESC_NUM_PREC_RADIX:
      return num(c.sql_type == SQL_DECIMAL || c.sql_type == SQL_INTEGER ? 10 : 0);
    default:
      return st->Error("HY091", "Invalid descriptor field identifier.");
  }
}

SQLRETURN DoGetInfo(Dbc* dbc, SQLUSMALLINT info, SQLPOINTER value, SQLSMALLINT capacity,
                    SQLSMALLINT* length, bool wide) {
  auto str = [&](const std::string& s) {
    return PutText(*dbc, s, value, capacity, length, wide, Units::kBytes);
  };
  auto u16 = [&](SQLUSMALLINT v) {
    if (value) std::memcpy(value, &v, 2);
    if (length) *length = 2;
    return SQL_SUCCESS;
  };
  auto u32 = [&](SQLUINTEGER v) {
    if (value) std::memcpy(value, &v, 4);
    if (length) *length = 4;
    return SQL_SUCCESS;
  };
  switch (info) {
    case SQL_DRIVER_NAME:
      return str("libtarqdbf.so");
    case SQL_DRIVER_VER:
      return str("01.00.0000");
    case SQL_DRIVER_ODBC_VER:
      return str("03.00");
    case SQL_ODBC_VER:
      return str("03.00");
    case SQL_DBMS_NAME:
      return str("DBF");
    case SQL_DBMS_VER:
      return str("01.00.0000");
    case SQL_DATA_SOURCE_NAME:
    case SQL_SERVER_NAME:
    case SQL_USER_NAME:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_CATALOG_NAME_SEPARATOR:
      return str("");
    case SQL_DATABASE_NAME:
      return str(dbc->options.source_db.string());
    case SQL_TABLE_TERM:
      return str("table");
    case SQL_IDENTIFIER_QUOTE_CHAR:
      return str(" ");
    case SQL_SEARCH_PATTERN_ESCAPE:
      return str("\\");
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_ACCESSIBLE_TABLES:
    case SQL_CATALOG_NAME:
      return str(info == SQL_CATALOG_NAME ? "N" : "Y");
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_ROW_UPDATES:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_COLUMN_ALIAS:
      return str(info == SQL_COLUMN_ALIAS ? "Y" : "N");
    case SQL_SPECIAL_CHARACTERS:
      return str("_");
    case SQL_KEYWORDS:
      return str("");
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
      return u16(128);
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_CONCURRENT_ACTIVITIES:
      return u16(0);
    case SQL_TXN_CAPABLE:
      return u16(SQL_TC_NONE);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      return u16(SQL_CB_PRESERVE);
    case SQL_IDENTIFIER_CASE:
      return u16(SQL_IC_LOWER);
    case SQL_QUOTED_IDENTIFIER_CASE:
      return u16(SQL_IC_MIXED);
    case SQL_NULL_COLLATION:
      return u16(SQL_NC_LOW);
    case SQL_CONCAT_NULL_BEHAVIOR:
      return u16(SQL_CB_NULL);
    case SQL_CORRELATION_NAME:
      return u16(SQL_CN_ANY);
    case SQL_NON_NULLABLE_COLUMNS:
      return u16(SQL_NNC_NON_NULL);
    case SQL_GROUP_BY:
      return u16(SQL_GB_NOT_SUPPORTED);
    case SQL_FILE_USAGE:
      return u16(SQL_FILE_TABLE);
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_DEFAULT_TXN_ISOLATION:
      return u32(0);
    case SQL_GETDATA_EXTENSIONS:
      return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER);
    case SQL_SCROLL_OPTIONS:
      return u32(SQL_SO_FORWARD_ONLY);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
      return u32(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE:
      return u32(SQL_SC_SQL92_ENTRY);
    case SQL_OJ_CAPABILITIES:
      return u32(SQL_OJ_LEFT);
    case SQL_ASYNC_MODE:
      return u32(SQL_AM_NONE);
    case SQL_CURSOR_SENSITIVITY:
      return u32(SQL_INSENSITIVE);
    case SQL_PARAM_ARRAY_ROW_COUNTS:
      return u32(SQL_PARC_NO_BATCH);
    case SQL_PARAM_ARRAY_SELECTS:
      return u32(SQL_PAS_NO_SELECT);
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_POS_OPERATIONS:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_STATIC_SENSITIVITY:
    case SQL_LOCK_TYPES:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
      return u32(0);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
      return u32(SQL_CA1_NEXT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
      return u32(SQL_CA2_READ_ONLY_CONCURRENCY);
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_MAX_BINARY_LITERAL_LEN:
      return u32(0);
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
      return u16(255);
    case SQL_MAX_TABLES_IN_SELECT:
      return u16(2);
    default:
      return dbc->Error("HY096", "Information type " + std::to_string(info) + " is not supported.");
  }
}

SQLRETURN DoGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLPOINTER state,
                       SQLINTEGER* native, SQLPOINTER message, SQLSMALLINT capacity,
                       SQLSMALLINT* length, bool wide) {
  auto* h = static_cast<Handle*>(handle);
  if (!h || h->type != type) return SQL_INVALID_HANDLE;
  if (number < 1) return SQL_ERROR;
  if (static_cast<std::size_t>(number) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[number - 1];
  if (state) {
    if (wide) {
      const std::u16string w = Utf8ToUtf16(d.state);
      std::memcpy(state, w.data(), w.size() * 2);
      static_cast<char16_t*>(state)[w.size()] = 0;
    } else {
      std::memcpy(state, d.state.c_str(), d.state.size() + 1);
    }
  }
  if (native) *native = 0;
  // Truncation of a diagnostic adds no diagnostic of its own.
  Handle scratch(type);
  return PutText(scratch, d.message, message, capacity, length, wide, Units::kChars);
}

SQLRETURN DoGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                         SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide) {
  auto* h = static_cast<Handle*>(handle);
  if (!h || h->type != type) return SQL_INVALID_HANDLE;
  Handle scratch(type);
  if (number == 0) {
    switch (field) {
      case SQL_DIAG_NUMBER: {
        const SQLINTEGER n = static_cast<SQLINTEGER>(h->diags.size());
        if (value) std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_RETURNCODE: {
        const SQLRETURN rc = h->diags.empty() ? SQL_SUCCESS : SQL_ERROR;
        if (value) std::memcpy(value, &rc, sizeof rc);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_ROW_COUNT:
      case SQL_DIAG_CURSOR_ROW_COUNT: {
        const SQLLEN n = -1;
        if (value) std::memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_DYNAMIC_FUNCTION:
        return PutText(scratch, "SELECT CURSOR", value, capacity, length, wide, Units::kBytes);
      default:
        return SQL_ERROR;
    }
  }
  if (number < 1 || static_cast<std::size_t>(number) > h->diags.size()) return SQL_NO_DATA;
  const DiagRecord& d = h->diags[number - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return PutText(scratch, d.state, value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_MESSAGE_TEXT:
      return PutText(scratch, d.message, value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return PutText(scratch, d.state.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075", value,
                     capacity, length, wide, Units::kBytes);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return PutText(scratch, "", value, capacity, length, wide, Units::kBytes);
    case SQL_DIAG_NATIVE: {
      const SQLINTEGER n = 0;
      if (value) std::memcpy(value, &n, sizeof n);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_ROW_NUMBER: {
      const SQLLEN n = -1;  // SQL_NO_COLUMN_NUMBER / SQL_NO_ROW_NUMBER
      if (value)
        std::memcpy(value, &n, field == SQL_DIAG_COLUMN_NUMBER ? sizeof(SQLINTEGER) : sizeof n);
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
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
  if (!st) return SQL_INVALID_HANDLE;
  const auto v = reinterpret_cast<SQLULEN>(value);
  switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
      if (v != SQL_CURSOR_FORWARD_ONLY)
        return st->Warning("01S02", "Option value changed: cursors are forward-only.");
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (v != SQL_CONCUR_READ_ONLY)
        return st->Warning("01S02", "Option value changed: cursors are read-only.");
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      if (v != 1) return st->Warning("01S02", "Option value changed: one row at a time.");
      return SQL_SUCCESS;
    default:
      return SQL_SUCCESS;
  }
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER a, SQLPOINTER v, SQLINTEGER l) {
  return SQLSetStmtAttr(h, a, v, l);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  SQLULEN v = 0;
  switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
      v = SQL_CURSOR_FORWARD_ONLY;
      break;
    case SQL_ATTR_CONCURRENCY:
      v = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      v = 1;
      break;
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_MAX_LENGTH:
      v = 0;
      break;
    default:
      return st->Error("HY092", "Invalid attribute identifier.");
  }
  if (value) std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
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
  if (!st) return SQL_INVALID_HANDLE;
  if (!st->result) return st->Error("24000", "Invalid cursor state.");
  st->part_column = 0;
  std::optional<SqlError> error;
  st->on_row = st->result->Fetch(error);
  if (error) {
    st->on_row = false;
    return st->Error(*error);
  }
  return st->on_row ? SQL_SUCCESS : SQL_NO_DATA;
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

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                             SQLLEN*) {
  Stmt* st = AsStmt(hstmt);
  if (!st) return SQL_INVALID_HANDLE;
  return st->Error("HYC00", "Bound columns are not supported; read values with SQLGetData.");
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
      SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLENDTRAN};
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
