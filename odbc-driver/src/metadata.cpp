// What the driver says about itself and about a result's columns: SQLGetInfo,
// SQLDescribeCol and SQLColAttribute.
#include <cstring>
#include <string>

#include "driver_calls.h"
#include "strings_out.h"

namespace tarq::odbc {
namespace {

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

}  // namespace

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
      return str(info == SQL_COLUMN_ALIAS || info == SQL_DESCRIBE_PARAMETER ? "Y" : "N");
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
      return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_SCROLL_OPTIONS:
      return u32(SQL_SO_FORWARD_ONLY);
    case SQL_FETCH_DIRECTION:
      return u32(SQL_FD_FETCH_NEXT);
    case SQL_SCROLL_CONCURRENCY:
      return u32(SQL_SCCO_READ_ONLY);
    case SQL_POSITIONED_STATEMENTS:
      return u32(0);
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
    case SQL_SCHEMA_USAGE:
    case SQL_CATALOG_USAGE:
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

}  // namespace tarq::odbc
