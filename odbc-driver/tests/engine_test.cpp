// The driver's SQL dialect and engine without the driver manager: what parses, what is a
// syntax error, str() formatting, and == padding over a real table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "format.h"
#include "query.h"
#include "sql_parser.h"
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

}  // namespace
}  // namespace tarq::odbc
