// The work behind the ODBC entry points that lives outside odbc_api.cpp: reading a column
// value as a C type (get_data.cpp), bound columns and fetching (bound_columns.cpp), statement
// attributes (statement_attributes.cpp), describing the driver and a result's columns
// (metadata.cpp) and handing out diagnostic records (diagnostics.cpp). `wide` selects the
// UTF-16 form of a text argument.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "handles.h"

namespace tarq::odbc {

// SQLGetData: column `column` (1-based) of the current row as C type `c_type`; character and
// binary data may be read in parts by repeated calls.
SQLRETURN DoGetData(Stmt* st, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN capacity, SQLLEN* ind);

// SQLBindCol, and SQLFetch / SQLFetchScroll(SQL_FETCH_NEXT): the next row, with every bound
// column filled as SQLGetData would fill it (bound_columns.cpp).
SQLRETURN DoBindCol(Stmt* st, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target,
                    SQLLEN capacity, SQLLEN* ind);
SQLRETURN DoFetch(Stmt* st);

// SQLSetStmtAttr and SQLGetStmtAttr (statement_attributes.cpp).
SQLRETURN DoSetStmtAttr(Stmt* st, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN DoGetStmtAttr(Stmt* st, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length);

// SQLDescribeCol: `capacity` is in bytes.
SQLRETURN DoDescribeCol(Stmt* st, SQLUSMALLINT column, SQLPOINTER name, SQLSMALLINT capacity,
                        SQLSMALLINT* name_length, SQLSMALLINT* type, SQLULEN* size,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable, bool wide);
// SQLColAttribute: a text field goes to `text`, a numeric one to `numeric`.
SQLRETURN DoColAttribute(Stmt* st, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                         SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric, bool wide);
// SQLGetInfo.
SQLRETURN DoGetInfo(Dbc* dbc, SQLUSMALLINT info, SQLPOINTER value, SQLSMALLINT capacity,
                    SQLSMALLINT* length, bool wide);

// SQLGetDiagRec and SQLGetDiagField on any handle.
SQLRETURN DoGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLPOINTER state,
                       SQLINTEGER* native, SQLPOINTER message, SQLSMALLINT capacity,
                       SQLSMALLINT* length, bool wide);
SQLRETURN DoGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                         SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide);

}  // namespace tarq::odbc
