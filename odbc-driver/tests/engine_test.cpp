// The driver's SQL dialect and engine without the driver manager: what parses, what is a
// syntax error, str() formatting, == padding over a real table, and lookups through an index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "format.h"
#include "query.h"
#include "sql_parser.h"
#include "tarq/dbf/cdx.h"
#include "tarq/dbf/writer.h"

namespace tarq::odbc {
namespace {

TEST(SqlParser, AcceptsTheKiosksStatements) {
  for (const char* sql : {
           "select rfccia, nomcia, ciudad, estado from cia",
           "select numart, codigo, desc, marca, str(preciopub,10,2) as preciopub from arts where "
           "numart == ?",
           "select numart from codigos where codigo == ?",
           "select tipodoc, numdoc from docum where tipodoc+numdoc == ?",
           "select movim.tipodoc, numdoc, arts.desc, arts.excento from movim left join arts on "
           "movim.numart = "
           "arts.numart where movim.tipodoc+movim.numdoc == ?",
           "SELECT * FROM clientes c WHERE c.numcli == ? AND rfc <> 'X';",
       }) {
    const ParseResult r = ParseSelect(sql);
    EXPECT_TRUE(r.select) << sql << ": " << r.error;
  }
}

TEST(SqlParser, NamesWhatItDidNotUnderstand) {
  const struct {
    const char* sql;
    const char* names;
  } cases[] = {
      {"select numart from arts order by numart", "\"order\""},
      {"select numart from ../arts", "\"/\""},
      {"select numart from arts where numart like ?", "\"like\""},
      {"select upper(numart) from arts", "upper()"},
      {"delete from arts", "\"delete\""},
      {"select numart from arts where numart == 'x", "not closed"},
      {"select numart from", "end of the statement"},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseSelect(c.sql);
    ASSERT_FALSE(r.select) << c.sql;
    EXPECT_NE(r.error.find(c.names), std::string::npos) << c.sql << " -> " << r.error;
  }
}

TEST(Format, Str) {
  const struct {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {{125.5, 10, 2, "    125.50"},  {125.505, 10, 2, "    125.51"},
               {-2.675, 10, 2, "     -2.68"}, {0, 10, 2, "      0.00"},
               {99999.999, 8, 2, "100000.0"}, {123456789, 5, 2, "*****"},
               {7, 10, 0, "         7"},      {-0.001, 6, 2, "  0.00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatStr(c.value, c.width, c.decimals), c.text) << c.value;
}

TEST(Engine, ExactEqualPadsTheShorterSide) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarq_engine_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    dbf::TableSpec spec{
        dbf::Format::kVisualFoxPro, 0x03, {{"TIPODOC", 'C', 2}, {"NUMDOC", 'C', 10}}};
    auto w = dbf::TableWriter::Create(dir / "DOCUM.dbf", spec);
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->AppendRecord({std::string(" N"), std::string("        42")}));
    ASSERT_FALSE(w->AppendRecord({std::string(" N"), std::string("        42")}, true));
    ASSERT_FALSE(w->AppendRecord({std::string(" F"), std::string("        42")}));
    ASSERT_FALSE(w->Close());
  }
  auto count = [&](const std::string& param) {
    const auto select = ParseSelect("select numdoc from docum where tipodoc+numdoc == ?").select;
    std::optional<SqlError> error;
    auto rows = StartQuery(*select, {dir, true}, {param}, error);
    EXPECT_FALSE(error);
    int n = 0;
    while (rows && rows->Fetch(error)) ++n;
    return n;
  };
  EXPECT_EQ(count(" N        42"), 1);     // exact
  EXPECT_EQ(count(" N        42   "), 1);  // longer side's extra blanks
  EXPECT_EQ(count(" N        42  x"), 0);  // longer side with more than blanks
  EXPECT_EQ(count(" N"), 0);               // shorter side padded: "        42" is not blank
  EXPECT_EQ(count(" n        42"), 0);     // case counts
  std::optional<SqlError> error;
  EXPECT_FALSE(StartQuery(*ParseSelect("select a from nothere").select, {dir, true}, {}, error));
  EXPECT_EQ(error->state, "42S02");
  fs::remove_all(dir);
}

// The index decides which records are visited, never which rows come back: a record it names
// is tested against the condition and hidden when deleted, a key it lacks means a scan, and a
// damaged index is read around.
TEST(Engine, IndexedLookupsGiveTheScansRows) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarq_index_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  dbf::TableSpec spec{dbf::Format::kVisualFoxPro, 0x03, {{"NUMDOC", 'C', 4}, {"N", 'C', 2}}};
  {
    auto w = dbf::TableWriter::Create(dir / "docum.dbf", spec);
    ASSERT_TRUE(w);
    for (const auto& [numdoc, n, deleted] : {std::tuple{"  42", " 1", false},
                                             {"  42", " 2", true},
                                             {"  43", " 3", false},
                                             {"  42", " 4", false},
                                             {"  44", " 5", false}}) {
      ASSERT_FALSE(w->AppendRecord({std::string(numdoc), std::string(n)}, deleted));
    }
    ASSERT_FALSE(w->Close());
  }
  // The table says it has a structural index; the index is written by hand so that it can
  // disagree with the table: key "  42" names records 2 (deleted), 3 (holds "  43") and 4.
  {
    std::fstream f(dir / "docum.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    f.put('\x01');
  }
  auto write_index = [&](const std::string& keys) {
    ASSERT_FALSE(dbf::WriteCompoundIndex(dir / "DOCUM.CDX", {{"NUMDOC", "numdoc", 4, keys}}));
  };
  auto rows = [&](const std::string& key) {
    const auto select = ParseSelect("select n from docum where numdoc == ?").select;
    std::optional<SqlError> error;
    auto result = StartQuery(*select, {dir, true}, {key}, error);
    EXPECT_FALSE(error);
    std::string out;
    Value v;
    while (result && result->Fetch(error)) {
      EXPECT_FALSE(result->Get(0, v));
      out += std::string(v.text) + ";";
    }
    EXPECT_FALSE(error) << error->message;
    return out;
  };
  write_index("  00  42  42  42  44");  // records 1..5 under these keys
  EXPECT_EQ(rows("  42"), " 4;");       // through the index: 3 is re-checked, 2 is deleted
  EXPECT_EQ(rows("  44"), " 5;");
  EXPECT_EQ(rows("  43"), " 3;");       // the index lacks the key: a scan
  write_index("  42  42  43  42  44");  // the index agrees with the table
  EXPECT_EQ(rows("  42"), " 1; 4;");
  std::ofstream(dir / "DOCUM.CDX", std::ios::binary | std::ios::trunc) << std::string(3000, 'x');
  EXPECT_EQ(rows("  42"), " 1; 4;");  // damaged: a scan
  fs::remove(dir / "DOCUM.CDX");
  EXPECT_EQ(rows("  42"), " 1; 4;");  // missing: a scan
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarq::odbc
