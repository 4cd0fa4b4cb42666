// The database layer against the real driver manager and the DBF driver of this build: the
// connection string, bound parameters, value texts, null reads, no-row reads and error texts.
#include "db/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;

// The build tree this test runs from: <build>/service/tests/service_tests.
fs::path BuildRoot() {
  // Three steps up from the running program: /b/service/tests/service_tests gives
  // /b/service/tests, /b/service and then /b.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

// Builds a small company folder of DBF tables for each test and queries it through OpenDB, with
// the ODBC driver taken from the build tree. SetUp points the driver manager at that driver,
// enters a folder of its own, has dbfwrite create the tables and writes the config.json that
// OpenDB reads. Tests may add tables with Table before they query.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path odbc = BuildRoot() / "odbc-driver" / "odbc";
    dbfwrite_ = BuildRoot() / "dbf" / "dbfwrite";
    if (!fs::exists(odbc / "odbcinst.ini") || !fs::exists(dbfwrite_)) {
      // Skipping returns from SetUp before dir_ is set, and TearDown still runs afterwards.
      GTEST_SKIP() << "the DBF driver and dbfwrite are not built in " << BuildRoot();
    }
    // unixODBC looks for odbcinst.ini in this folder, so the variable has to be set before a test
    // connects.
    setenv("ODBCSYSINI", odbc.c_str(), 1);
    dir_ = fs::temp_directory_path() / ("tarq_db_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "empresa");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // Article numbers are right-aligned in 20 characters, and the queries must pass them with the
    // same blanks. The hex value is CAFE followed by the byte 80, which the JSON text could not
    // carry as a raw byte.
    Table("arts", R"({"fields": [{"name": "NUMART", "type": "C", "length": 20},
        {"name": "DESC", "type": "C", "length": 10}, {"name": "PRECIOPUB", "type": "N", "length": 12, "decimals": 2},
        {"name": "EXCENTO", "type": "L"}, {"name": "ALTA", "type": "D"}, {"name": "CANT", "type": "I"},
        {"name": "FACTOR", "type": "B"}],
      "records": [["                   1", "PI\u00d1A", 125.5, true, "2024-03-05", 3, 1500000],
                  ["                   2", {"hex": "4341464580"}, 0.1, false, "", -4, 0.000015]]})");
    Table(
        "movim",
        R"({"fields": [{"name": "NUMART", "type": "C", "length": 20}, {"name": "STATUS", "type": "N", "length": 1}],
      "records": [["                   1", 0], ["                   9", 1]]})");
    std::ofstream(dir_ / "config.json")
        << R"({"dirempresa": ")" << (dir_ / "empresa").string() << R"("})";
  }
  void TearDown() override {
    // Empty when SetUp skipped: there is then no old directory to return to and nothing to delete.
    if (!dir_.empty()) {
      fs::current_path(old_cwd_);
      fs::remove_all(dir_);
    }
  }
  void Table(const std::string& name, const std::string& description) {
    // The temporary stream closes here, so dbfwrite finds the whole description. Each call
    // overwrites the one before.
    std::ofstream(dir_ / "desc.json") << description;
    const std::string cmd = dbfwrite_.string() + " " + (dir_ / "desc.json").string() + " " +
                            (dir_ / "empresa" / (name + ".dbf")).string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  fs::path dbfwrite_, dir_, old_cwd_;
};

TEST(ConnectionString, IsExactlyTheDriversOwn) {
  // The text is compared whole because the driver takes its options from it; only SourceDB depends
  // on the argument.
  EXPECT_EQ(ConnectionString("C:\\tarq\\emp1"),
            "Driver={Microsoft Visual FoxPro Driver}; SourceType=DBF; SourceDB=C:\\tarq\\emp1; "
            "Exclusive=No; "
            "Collate=Machine; NULL=NO; DELETED=YES; BACKGROUNDFETCH=NO;");
}

TEST_F(DbTest, ValuesBecomeText) {
  Config conf;  // DirEmpresa comes from config.json, read afresh
  auto [db, err] = OpenDB(conf);
  ASSERT_FALSE(err) << err->text();
  auto rows = db.Query(
      "select numart, desc, preciopub, excento, alta, cant, factor, str(preciopub,10,2) from arts");
  ASSERT_TRUE(rows) << rows.error().text();
  std::string numart, desc, precio, excento, alta, cant, factor, str;
  ASSERT_TRUE(rows->Next()) << rows->Err()->text();
  // Targets are filled by position, so their order must follow the select list.
  ASSERT_FALSE(rows->Scan({&numart, &desc, &precio, &excento, &alta, &cant, &factor, &str}));
  EXPECT_EQ(numart, "                   1");
  EXPECT_EQ(desc, "PIÑA      ");  // decoded from Windows-1252, blank-padded
  EXPECT_EQ(precio, "125.5");
  EXPECT_EQ(excento, "true");
  EXPECT_EQ(alta.substr(0, 19), "2024-03-05T00:00:00");
  // A date is given as midnight with a zone: 20 characters when it ends in Z, 25 with an offset
  // such as -06:00.
  EXPECT_TRUE(alta.size() == 20 ? alta.back() == 'Z' : alta.size() == 25) << alta;
  EXPECT_EQ(cant, "3");
  EXPECT_EQ(factor, "1.5e+06");
  // str pads to the width of 10: four blanks and the six characters of 125.50.
  EXPECT_EQ(str, "    125.50");
  ASSERT_TRUE(rows->Next());
  ASSERT_FALSE(rows->Scan({&numart, &desc, &precio, &excento, &alta, &cant, &factor, &str}));
  EXPECT_EQ(desc, "CAFE€     ");  // 0x80 is the euro sign in Windows-1252
  EXPECT_EQ(precio, "0.1");
  EXPECT_EQ(excento, "false");
  EXPECT_EQ(cant, "-4");
  EXPECT_EQ(factor, "1.5e-05");
  // Next gives false at the end of the rows and also on a failure; Err tells the two apart.
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Err());
}

// A double field holding a value that is not a number is answered as text, not as a fault.
TEST_F(DbTest, NonFiniteDoublesBecomeText) {
  // JSON has no notation for NaN or infinity, so the rows are created with zeros and then
  // overwritten in the file.
  Table("medidas", R"({"fields": [{"name": "FACTOR", "type": "B"}], "records": [[0], [0], [0]]})");
  const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
  {
    // The inner block closes the stream, and so flushes it, before the database is opened.
    std::fstream dbf(dir_ / "empresa" / "medidas.dbf",
                     std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[12];
    dbf.read(reinterpret_cast<char*>(header), sizeof header);
    // The DBF header stores both sizes low byte first: the header's length in bytes 8 and 9, the
    // record's in 10 and 11. With one 8-byte field a record takes 9 bytes, so the third value goes
    // to first + 19.
    const int first = header[8] | header[9] << 8, length = header[10] | header[11] << 8;
    for (int i = 0; i < 3; ++i) {
      dbf.seekp(first + i * length + 1);  // after the deletion flag
      dbf.write(reinterpret_cast<const char*>(&values[i]), sizeof(double));
    }
    ASSERT_TRUE(dbf.good());
  }
  auto [db, err] = OpenDB(Config{});
  ASSERT_FALSE(err) << err->text();
  auto rows = db.Query("select factor from medidas");
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<std::string> texts;
  std::string factor;
  while (rows->Next()) {
    ASSERT_FALSE(rows->Scan({&factor}));
    texts.push_back(factor);
  }
  EXPECT_FALSE(rows->Err());
  EXPECT_EQ(texts, (std::vector<std::string>{"NaN", "+Inf", "-Inf"}));
}

// Texts go to and come from each table in the code page its header names.
TEST_F(DbTest, TextsInTheTablesCodePage) {
  // In this code page the byte A5 is Ñ, while in Windows-1252 it is the yen sign, so decoding with
  // the wrong table would show. The first record must not match.
  Table("clientes", R"({"codepage": 2, "fields": [{"name": "NOMCLI", "type": "C", "length": 8}],
      "records": [[{"hex": "50454E41"}], [{"hex": "4D55A54F5A"}]]})");  // "MUÑOZ" in code page 850
  auto [db, err] = OpenDB(Config{});
  ASSERT_FALSE(err) << err->text();
  struct Case {
    std::string sql, param, found;
  } cases[] = {
      {"select nomcli from clientes where nomcli == ?", "MUÑOZ", "MUÑOZ   "},
      {"select desc from arts where desc == ?", "PIÑA", "PIÑA      "},
      {"select desc from arts where desc == ?", "CAFE€", "CAFE€     "},
  };
  for (const Case& c : cases) {
    std::string found;
    // Each case tests both directions: the parameter has to be converted for the comparison to
    // match, and the answer converted back. Found texts keep the column's padding, as with MUÑOZ
    // and three blanks in 8 characters.
    const MaybeError read = db.QueryRow(c.sql, {c.param}, {&found});
    ASSERT_FALSE(read) << c.param << ": " << read->text();
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(DbTest, ParametersNullsAndNoRows) {
  auto [db, err] = OpenDB(Config{});
  ASSERT_FALSE(err) << err->text();
  std::string numart, desc;
  bool excento = false;
  // Starts at a value the table does not hold, so the later check for 1 proves that the read
  // stored something.
  int status = -1;
  // Bound, padded by ==, and never spliced: a quote in a value is only a value.
  EXPECT_FALSE(db.QueryRow("select numart, excento from arts where numart == ?",
                           {"                   1"}, {&numart, &excento}));
  EXPECT_TRUE(excento);
  auto none = db.QueryRow("select numart from arts where numart == ?", {"1' or '1'='1"}, {&numart});
  // Finding no row is reported as an error, and IsNoRows separates it from a real failure.
  ASSERT_TRUE(none);
  EXPECT_TRUE(IsNoRows(*none));
  EXPECT_EQ(none->text(), "sql: no rows in result set");
  EXPECT_FALSE(db.QueryRow("select status from movim where numart == ?", {"                   9"},
                           {&status}));
  EXPECT_EQ(status, 1);
  // A missing article gives nulls, which text fields cannot take.
  auto rows = db.Query(
      "select movim.numart, arts.desc from movim left join arts on movim.numart = arts.numart "
      "where "
      "movim.numart == ?",
      {"                   9"});
  ASSERT_TRUE(rows) << rows.error().text();
  // The row itself arrives without fault; only Scan fails, on the second column, which the message
  // counts as index 1.
  ASSERT_TRUE(rows->Next());
  auto scan = rows->Scan({&numart, &desc});
  ASSERT_TRUE(scan);
  EXPECT_EQ(
      scan->text(),
      "sql: Scan error on column index 1, name \"desc\": converting NULL to string is unsupported");
}

TEST_F(DbTest, ErrorTexts) {
  auto [db, err] = OpenDB(Config{});
  ASSERT_FALSE(err);
  // The driver refuses this statement while preparing it, whereas the absent table below is
  // noticed only on execution. The prefixes checked here tell these stages apart.
  auto bad = db.Query("select numart from arts order by numart");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("SQLPrepare: {42000} ", 0), 0u) << bad.error().text();
  auto missing = db.Query("select numart from clientes");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("SQLExecute: {42S02} ", 0), 0u) << missing.error().text();

  // A folder that does not exist: OpenDB fails, and so does the first query, with that text.
  std::ofstream(dir_ / "config.json") << R"({"dirempresa": "/nonexistent/empresa"})";
  // OpenDB reads config.json again, so rewriting the file is enough to redirect it. It returns a
  // database object beside the error, and that object repeats the error when queried.
  auto [gone, open_err] = OpenDB(Config{});
  ASSERT_TRUE(open_err);
  EXPECT_EQ(open_err->text().rfind("SQLDriverConnect: {08001} ", 0), 0u) << open_err->text();
  auto first = gone.Query("select numart from arts");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), open_err->text());
}

}  // namespace
}  // namespace tarq::utils
