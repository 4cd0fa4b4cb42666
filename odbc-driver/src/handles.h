// The driver's environment, connection and statement handles, with their diagnostic records.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query.h"
#include "result.h"
#include "sql_parser.h"

namespace tarq::odbc {

struct DiagRecord {
  std::string state;
  std::string message;
};

struct Handle {
  SQLSMALLINT type;
  std::vector<DiagRecord> diags;
  explicit Handle(SQLSMALLINT t) : type(t) {}
  virtual ~Handle() = default;
  SQLRETURN Error(const SqlError& e) {
    diags.push_back({e.state, e.message});
    return SQL_ERROR;
  }
  SQLRETURN Error(std::string state, std::string message) {
    return Error(SqlError{std::move(state), "[Tarq][DBF Driver]" + std::move(message)});
  }
  SQLRETURN Warning(std::string state, std::string message) {
    diags.push_back({std::move(state), "[Tarq][DBF Driver]" + std::move(message)});
    return SQL_SUCCESS_WITH_INFO;
  }
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  SQLINTEGER odbc_version = SQL_OV_ODBC3;
};

struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  Env* env;
  bool connected = false;
  QueryOptions options;
  std::string connection_string;
};

struct ParamBinding {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLSMALLINT sql_type = SQL_CHAR;
  SQLPOINTER value = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* indicator = nullptr;
};

// A column bound with SQLBindCol: where each fetch puts its value and length.
struct ColumnBinding {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLPOINTER target = nullptr;  // nothing: only the length/indicator is filled
  SQLLEN capacity = 0;
  SQLLEN* indicator = nullptr;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;
  std::optional<Select> select;
  std::map<SQLUSMALLINT, ParamBinding> params;
  std::unique_ptr<ResultSet> result;
  int code_page = 1252;  // of the statement's table: bound texts and wide results use it
  bool on_row = false;
  // Bound columns and the fetch's statement attributes (one row at a time).
  std::map<SQLUSMALLINT, ColumnBinding> bound;
  SQLULEN* rows_fetched = nullptr;     // SQL_ATTR_ROWS_FETCHED_PTR
  SQLUSMALLINT* row_status = nullptr;  // SQL_ATTR_ROW_STATUS_PTR
  SQLULEN* bind_offset = nullptr;      // SQL_ATTR_ROW_BIND_OFFSET_PTR
  SQLULEN row_number = 0;              // of the current row, 1-based; 0 when on none
  // SQLGetData in parts: the column being read, its converted bytes and how much was given.
  SQLUSMALLINT part_column = 0;
  std::string part_data;
  std::size_t part_offset = 0;
  bool part_done = false;

  void CloseCursor() {
    result.reset();
    on_row = false;
    part_column = 0;
    row_number = 0;
  }
};

}  // namespace tarq::odbc
