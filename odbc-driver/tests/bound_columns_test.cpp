// Bound columns through the real unixODBC driver manager: one case per C type a client binds
// (values, lengths, truncation, and the empty values a table without nulls gives), then
// rebinding and unbinding, SQLFetchScroll, mixing with SQLGetData, and the row attributes; and
// parameters bound with integer SQL types, compared with an integer field.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tarq/dbf/writer.h"

namespace {

namespace fs = std::filesystem;
using tarq::dbf::Date;
using tarq::dbf::DateTime;

class BoundColumns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tarq_bound_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    tarq::dbf::TableSpec spec;
    spec.fields = {{"nombre", 'C', 8}, {"vacio", 'C', 5}, {"precio", 'N', 10, 2}, {"cant", 'I'},
                   {"doble", 'B'},     {"fecha", 'D'},    {"sinfecha", 'D'},      {"hora", 'T'},
                   {"activo", 'L'},    {"obs", 'M'},      {"sinobs", 'M'}};
    auto t = tarq::dbf::TableWriter::Create(dir_ / "tipos.dbf", spec);
    ASSERT_TRUE(t) << t.error().text();
    for (const char* name : {"PI\xD1"
                             "A",
                             "CAFE"}) {
      ASSERT_FALSE(t->AppendRecord({std::string(name), std::string(), 125.5, std::int64_t{42}, 2.25,
                                    Date{2024, 3, 5}, tarq::dbf::Null{},
                                    DateTime{{2024, 3, 5}, 13, 45, 30, 250}, true,
                                    std::string("nota"), std::string()}));
    }
    ASSERT_FALSE(t->Close());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
    const std::string conn =
        "Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=" + dir_.string() +
        "; Exclusive=No; Collate=Machine; NULL=NO; DELETED=YES; "
        "BACKGROUNDFETCH=NO;";
    const SQLRETURN rc =
        SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn.c_str())),
                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc_);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_)));
  }
  void TearDown() override {
    if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
    if (dbc_) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  static std::string State(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length)))
      return "";
    return std::string(reinterpret_cast<char*>(state));
  }
  std::string State() const { return State(SQL_HANDLE_STMT, st_); }

  void Execute(const std::string& sql =
                   "select nombre, vacio, precio, cant, doble, fecha, "
                   "sinfecha, hora, activo, obs, sinobs from tipos") {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLExecDirect(st_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
        << State();
  }

  static fs::path dir_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT st_ = nullptr;
};
fs::path BoundColumns::dir_;

template <class T>
T As(const std::vector<char>& buf) {
  T v;
  std::memcpy(&v, buf.data(), sizeof v);
  return v;
}

struct Case {
  const char* what;
  SQLUSMALLINT column;
  SQLSMALLINT c_type;
  SQLLEN capacity;
  SQLRETURN rc;
  const char* state;  // of a warning
  SQLLEN length;      // the indicator: the whole value's length in bytes
  std::function<void(const std::vector<char>&)> check;
};

TEST_F(BoundColumns, EachCTypeFillsItsBufferAndLength) {
  const std::u16string pina = u"PI\u00D1A    ";
  const Case cases[] = {
      {"char", 1, SQL_C_CHAR, 20, SQL_SUCCESS, "", 8,
       [](auto& b) {
         EXPECT_STREQ(b.data(),
                      "PI\xD1"
                      "A    ");
       }},
      {"char cut", 1, SQL_C_CHAR, 5, SQL_SUCCESS_WITH_INFO, "01004", 8,
       [](auto& b) {
         EXPECT_STREQ(b.data(),
                      "PI\xD1"
                      "A");
       }},
      {"char of an empty field: blanks, never null", 2, SQL_C_CHAR, 20, SQL_SUCCESS, "", 5,
       [](auto& b) { EXPECT_STREQ(b.data(), "     "); }},
      {"wchar", 1, SQL_C_WCHAR, 40, SQL_SUCCESS, "", 16,
       [&](auto& b) {
         EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.data())), pina);
       }},
      {"wchar cut", 1, SQL_C_WCHAR, 7, SQL_SUCCESS_WITH_INFO, "01004", 16,
       [](auto& b) {
         EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.data())), u"PI");
       }},
      {"memo cut", 10, SQL_C_CHAR, 3, SQL_SUCCESS_WITH_INFO, "01004", 4,
       [](auto& b) { EXPECT_STREQ(b.data(), "no"); }},
      {"empty memo", 11, SQL_C_CHAR, 8, SQL_SUCCESS, "", 0,
       [](auto& b) { EXPECT_STREQ(b.data(), ""); }},
      {"slong", 4, SQL_C_SLONG, 0, SQL_SUCCESS, "", 4,
       [](auto& b) { EXPECT_EQ(As<SQLINTEGER>(b), 42); }},
      {"long of a decimal: the fraction is cut", 3, SQL_C_LONG, 0, SQL_SUCCESS_WITH_INFO, "01S07",
       4, [](auto& b) { EXPECT_EQ(As<SQLINTEGER>(b), 125); }},
      {"sbigint", 4, SQL_C_SBIGINT, 0, SQL_SUCCESS, "", 8,
       [](auto& b) { EXPECT_EQ(As<SQLBIGINT>(b), 42); }},
      {"double", 3, SQL_C_DOUBLE, 0, SQL_SUCCESS, "", 8,
       [](auto& b) { EXPECT_EQ(As<double>(b), 125.5); }},
      {"double of a B field", 5, SQL_C_DOUBLE, 0, SQL_SUCCESS, "", 8,
       [](auto& b) { EXPECT_EQ(As<double>(b), 2.25); }},
      {"numeric", 3, SQL_C_NUMERIC, 0, SQL_SUCCESS, "", sizeof(SQL_NUMERIC_STRUCT),
       [](auto& b) {
         const auto n = As<SQL_NUMERIC_STRUCT>(b);
         EXPECT_EQ(n.scale, 2);
         EXPECT_EQ(n.sign, 1);
         EXPECT_EQ(n.val[0] | (n.val[1] << 8), 12550);
         EXPECT_EQ(n.val[2], 0);
       }},
      {"date", 6, SQL_C_TYPE_DATE, 0, SQL_SUCCESS, "", sizeof(SQL_DATE_STRUCT),
       [](auto& b) {
         const auto d = As<SQL_DATE_STRUCT>(b);
         EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20240305);
       }},
      {"empty date: the ERP's no-date, never null", 7, SQL_C_TYPE_DATE, 0, SQL_SUCCESS, "",
       sizeof(SQL_DATE_STRUCT),
       [](auto& b) {
         const auto d = As<SQL_DATE_STRUCT>(b);
         EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 18991230);
       }},
      {"timestamp", 8, SQL_C_TYPE_TIMESTAMP, 0, SQL_SUCCESS, "", sizeof(SQL_TIMESTAMP_STRUCT),
       [](auto& b) {
         const auto t = As<SQL_TIMESTAMP_STRUCT>(b);
         EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20240305);
         EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 134530);
         EXPECT_EQ(t.fraction, 250000000u);
       }},
      {"bit", 9, SQL_C_BIT, 0, SQL_SUCCESS, "", 1,
       [](auto& b) { EXPECT_EQ(As<unsigned char>(b), 1); }},
      {"default of a decimal: double", 3, SQL_C_DEFAULT, 0, SQL_SUCCESS, "", 8,
       [](auto& b) { EXPECT_EQ(As<double>(b), 125.5); }},
      {"default of a character column: char", 1, SQL_C_DEFAULT, 20, SQL_SUCCESS, "", 8,
       [](auto& b) {
         EXPECT_STREQ(b.data(),
                      "PI\xD1"
                      "A    ");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf(64, '\x7F');
    SQLLEN length = -7;
    Execute();
    ASSERT_EQ(SQLBindCol(st_, c.column, c.c_type, buf.data(), c.capacity, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st_), c.rc);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(length, c.length);
    c.check(buf);
    ASSERT_EQ(SQLFreeStmt(st_, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(st_, SQL_CLOSE), SQL_SUCCESS);
  }
}

TEST_F(BoundColumns, RebindUnbindAndGetDataOnLaterColumns) {
  char name[16] = "";
  SQLLEN name_length = 0;
  SQLINTEGER cant = 0;
  SQLLEN cant_length = 0;
  Execute("select nombre, cant, obs from tipos");
  ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_CHAR, name, sizeof name, &name_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(st_, 2, SQL_C_SLONG, &cant, 0, &cant_length), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  EXPECT_STREQ(name,
               "PI\xD1"
               "A    ");
  EXPECT_EQ(cant, 42);
  // A later, unbound column read with SQLGetData; a bound one read again from its start.
  char obs[8] = "";
  SQLLEN obs_length = 0;
  ASSERT_EQ(SQLGetData(st_, 3, SQL_C_CHAR, obs, sizeof obs, &obs_length), SQL_SUCCESS);
  EXPECT_STREQ(obs, "nota");
  char again[16] = "";
  ASSERT_EQ(SQLGetData(st_, 1, SQL_C_CHAR, again, sizeof again, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(again,
               "PI\xD1"
               "A    ");
  // Rebinding column 1 to another buffer, unbinding column 2 with a null pointer.
  cant = -1;
  EXPECT_EQ(SQLBindCol(st_, 1, SQL_C_CHAR, again, sizeof again, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLBindCol(st_, 2, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
  std::memset(name, 0, sizeof name);
  std::memset(again, 0, sizeof again);
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  EXPECT_STREQ(again, "CAFE    ");
  EXPECT_STREQ(name, "");
  EXPECT_EQ(cant, -1);
  EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
  // Binding a column the result does not have, and a type the driver cannot give.
  EXPECT_EQ(SQLBindCol(st_, 9, SQL_C_CHAR, name, sizeof name, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  EXPECT_EQ(SQLBindCol(st_, 1, SQL_C_GUID, name, sizeof name, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

TEST_F(BoundColumns, FetchScrollAndTheRowAttributes) {
  SQLULEN fetched = 99;
  SQLUSMALLINT status = 99;
  EXPECT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
            SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
  ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
  Execute("select nombre from tipos");
  char name[4] = "";
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(st_, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "PI\xD1");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(SQLFetchScroll(st_, SQL_FETCH_PRIOR, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY106");
  EXPECT_EQ(SQLFetchScroll(st_, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "CAF");
  EXPECT_EQ(SQLFetchScroll(st_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(st_, &count), SQL_SUCCESS);
  EXPECT_EQ(SQLMoreResults(st_), SQL_NO_DATA);
}

// "cant = ?" (both records hold 42) with the parameter bound in each way a client may bind an
// integer: the rows that compare equal, or the state of the refusal.
TEST_F(BoundColumns, IntegerParametersCompareWithIntegerFields) {
  const struct {
    const char* what;
    SQLSMALLINT c_type;
    SQLSMALLINT sql_type;
    std::vector<char> value;
    SQLLEN length;
    int rows;           // -1: refused
    const char* state;  // when refused
  } cases[] = {
      {"long", SQL_C_SLONG, SQL_INTEGER, {42, 0, 0, 0}, 4, 2, ""},
      {"bigint", SQL_C_SBIGINT, SQL_BIGINT, {42, 0, 0, 0, 0, 0, 0, 0}, 8, 2, ""},
      {"short, another value", SQL_C_SSHORT, SQL_SMALLINT, {41, 0}, 2, 0, ""},
      {"default C type", SQL_C_DEFAULT, SQL_INTEGER, {42, 0, 0, 0}, 4, 2, ""},
      {"text of an integer", SQL_C_CHAR, SQL_INTEGER, {'+', '4', '2'}, 3, 2, ""},
      {"text of no integer", SQL_C_CHAR, SQL_INTEGER, {'4', '2', 'x'}, 3, -1, "22018"},
      {"two signs", SQL_C_CHAR, SQL_INTEGER, {'+', '-', '4', '2'}, 4, -1, "22018"},
      {"a text parameter", SQL_C_CHAR, SQL_VARCHAR, {'4', '2'}, 2, -1, "22018"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> value = c.value;
    SQLLEN length = c.length;
    SQLFreeStmt(st_, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st_, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 10, 0,
                                               value.data(), length, &length)));
    const char* sql = "select nombre from tipos where cant = ?";
    SQLRETURN rc = SQLExecDirect(st_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    int rows = 0;
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st_))) ++rows;
    if (c.rows < 0) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), c.state);
    } else {
      EXPECT_EQ(rc, SQL_NO_DATA) << State();
      EXPECT_EQ(rows, c.rows);
    }
  }
}

}  // namespace
