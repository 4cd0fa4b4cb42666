// The driver's SQL dialect and engine without the driver manager: what parses, what is a
// syntax error, str() formatting, == padding over a real table, and lookups through an index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "format.h"
#include "index_lookup.h"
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

// str()'s column is described within the widths str() can make, whatever width the statement
// names; a width out of range fails when the value is made.
TEST(Engine, StrColumnSizeStaysWithinItsWidths) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarq_str_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    dbf::TableSpec spec{dbf::Format::kVisualFoxPro, 0x03, {{"PRECIO", 'N', 10, 2}}};
    auto w = dbf::TableWriter::Create(dir / "arts.dbf", spec);
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->AppendRecord({125.5}));
    ASSERT_FALSE(w->Close());
  }
  const std::string fails = "22018";
  const struct {
    const char* expr;
    std::uint64_t size;
    std::string value;
  } cases[] = {
      {"str(precio, 10, 2)", 10, "    125.50"},
      {"str(precio)", 10, "       126"},
      {"str(precio, 255, 0)", 255, std::string(252, ' ') + "126"},
      {"str(precio, 256, 2)", 255, fails},
      {"str(precio, 99999999999999999999999999999999999999, 2)", 255, fails},
      {"str(precio, 0, 2)", 1, fails},
      {"str(precio, 10, 99999999999999999999)", 10, fails},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseSelect(std::string("select ") + c.expr + " from arts");
    ASSERT_TRUE(parsed.select) << c.expr << ": " << parsed.error;
    std::optional<SqlError> error;
    auto rows = StartQuery(*parsed.select, {dir, true}, {}, error);
    ASSERT_TRUE(rows) << c.expr;
    EXPECT_EQ(rows->columns().at(0).size, c.size) << c.expr;
    Value v;
    ASSERT_TRUE(rows->Fetch(error)) << c.expr;
    error = rows->Get(0, v);
    EXPECT_EQ(error ? error->state : std::string(v.text), c.value) << c.expr;
  }
  fs::remove_all(dir);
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
// is tested against the condition and hidden when deleted, a key it lacks means a scan, and an
// index that disagrees with the table, or a damaged one, is read around.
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
  EXPECT_EQ(rows("  42"), " 1; 4;");    // records 1 and 3 disagree with the index: a scan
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

// A table with a structural index, rewritten under it, or the index damaged: every key's answer
// (and a missing key's) equals the one a scan gives, which is what the records say.
class StaleIndex : public ::testing::Test {
 protected:
  using Records = std::vector<std::pair<std::string, std::string>>;  // NUMDOC, N

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tarq_stale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The table holds `records` (a NUMDOC of "*" is a deleted record) and says it has an index.
  void WriteTable(const Records& records) {
    dbf::TableSpec spec{dbf::Format::kVisualFoxPro, 0x03, {{"NUMDOC", 'C', 4}, {"N", 'C', 2}}};
    auto w = dbf::TableWriter::Create(dir_ / "docum.dbf", spec);
    ASSERT_TRUE(w);
    for (const auto& [numdoc, n] : records) {
      const bool deleted = numdoc.starts_with('*');
      ASSERT_FALSE(w->AppendRecord({numdoc.substr(deleted ? 1 : 0), n}, deleted));
    }
    ASSERT_FALSE(w->Close());
    std::fstream f(dir_ / "docum.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    f.put('\x01');
  }
  // The index of `records`, as the ERP would have written it for them.
  void WriteIndex(const Records& records) {
    std::string keys;
    for (const auto& r : records) keys += r.first.substr(r.first.starts_with('*') ? 1 : 0);
    ASSERT_FALSE(dbf::WriteCompoundIndex(dir_ / "docum.cdx", {{"NUMDOC", "numdoc", 4, keys}}));
  }
  // Every key's rows through the driver, and what the records say.
  std::map<std::string, std::string> Answers(const Records& records) {
    std::map<std::string, std::string> out;
    for (const auto& r : records) out[r.first.substr(r.first.starts_with('*') ? 1 : 0)];
    out["  99"];
    for (auto& [key, rows] : out) {
      const auto select = ParseSelect("select n from docum where numdoc == ?").select;
      std::optional<SqlError> error;
      auto result = StartQuery(*select, {dir_, true}, {key}, error);
      Value v;
      while (result && result->Fetch(error) && !result->Get(0, v))
        rows += std::string(v.text) + ";";
      if (error) rows += "error " + error->message;
    }
    return out;
  }
  static std::map<std::string, std::string> Expected(const Records& records) {
    std::map<std::string, std::string> out;
    for (const auto& [numdoc, n] : records) {
      if (numdoc.starts_with('*')) {
        out[numdoc.substr(1)];
      } else {
        out[numdoc] += n + ";";
      }
    }
    out["  99"];
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(StaleIndex, ATableRewrittenUnderItsIndexGivesTheScansAnswers) {
  const Records written = {{"  42", " 1"}, {"*  42", " 2"}, {"  43", " 3"},
                           {"  42", " 4"}, {"  44", " 5"},  {"  45", " 6"}};
  const struct {
    const char* name;
    Records table;
  } cases[] = {
      {"as indexed", written},
      {"reordered",
       {{"  45", " 6"},
        {"  44", " 5"},
        {"  42", " 4"},
        {"  43", " 3"},
        {"*  42", " 2"},
        {"  42", " 1"}}},
      {"reordered, one key in place",
       {{"  43", " 3"},
        {"*  42", " 2"},
        {"  42", " 1"},
        {"  42", " 4"},
        {"  45", " 6"},
        {"  44", " 5"}}},
      {"appended",
       {{"  42", " 1"},
        {"*  42", " 2"},
        {"  43", " 3"},
        {"  42", " 4"},
        {"  44", " 5"},
        {"  45", " 6"},
        {"  42", " 7"},
        {"  46", " 8"}}},
      {"cut", {{"  42", " 1"}, {"*  42", " 2"}, {"  43", " 3"}, {"  42", " 4"}}},
      {"a key changed next to its run",
       {{"  42", " 1"},
        {"*  42", " 2"},
        {"  42", " 3"},
        {"  42", " 4"},
        {"  44", " 5"},
        {"  45", " 6"}}},
      {"restored older",
       {{"  42", " 1"},
        {"*  43", " 2"},
        {"  44", " 3"},
        {"  42", " 4"},
        {"  44", " 5"},
        {"  45", " 6"}}},
  };
  for (const auto& c : cases) {
    WriteTable(c.table);
    WriteIndex(written);
    EXPECT_EQ(Answers(c.table), Expected(c.table)) << c.name;
    EXPECT_EQ(Answers(c.table), Expected(c.table)) << c.name << ", once found stale";
  }
}

// An index that agrees with its table serves every seek, its runs of keys crossing leaves,
// deleted records included; a UNIQUE tag is never used, and once the table grows past the
// index, no seek is believed.
TEST_F(StaleIndex, AnIndexThatAgreesServesEverySeek) {
  Records records;
  for (int i = 0; i < 3000; ++i) {
    const std::string numdoc = std::to_string(1000 + i / 7);
    records.push_back({(i % 11 == 0 ? "*" : "") + numdoc, " 1"});
  }
  WriteTable(records);
  WriteIndex(records);
  auto table = dbf::Table::Open(dir_ / "docum.dbf");
  ASSERT_TRUE(table);
  TableIndex index(*table);
  const dbf::Field* numdoc = table->FindField("numdoc");
  const dbf::IndexTag* tag = index.FindTag({numdoc});
  ASSERT_NE(tag, nullptr);
  for (int k = 999; k <= 1000 + 3000 / 7 + 1; ++k) {
    std::vector<std::uint32_t> expected;
    for (std::uint32_t r = 0; r < records.size(); ++r) {
      if (records[r].first.ends_with(std::to_string(k))) expected.push_back(r);
    }
    const auto found = index.Seek(*table, *tag, {numdoc}, std::to_string(k));
    ASSERT_TRUE(found) << k;
    EXPECT_EQ(*found, expected) << k;
  }
  {  // the same tag marked UNIQUE lists one record of each key only: never used
    std::fstream f(dir_ / "docum.cdx", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(tag->header_offset + 14);
    f.put(static_cast<char>(tag->options | dbf::kIndexUnique));
  }
  EXPECT_EQ(TableIndex(*table).FindTag({numdoc}), nullptr);
  WriteIndex(records);
  records.push_back({"1001", " 2"});
  WriteTable(records);
  auto grown = dbf::Table::Open(dir_ / "docum.dbf");
  ASSERT_TRUE(grown);
  TableIndex stale(*grown);
  EXPECT_FALSE(stale.Seek(*grown, *stale.FindTag({numdoc}), {numdoc}, "1001"));
}

// A tree of several leaves with one byte of its root (an interior node) changed: a seek that is
// believed gives every record under its key.
TEST_F(StaleIndex, DamageToTheRootNeverHidesARecord) {
  Records records;
  for (int i = 0; i < 600; ++i) records.push_back({std::to_string(1000 + i / 7), " 1"});
  WriteTable(records);
  WriteIndex(records);
  auto table = dbf::Table::Open(dir_ / "docum.dbf");
  ASSERT_TRUE(table);
  const dbf::Field* numdoc = table->FindField("numdoc");
  const dbf::IndexTag tag = *TableIndex(*table).FindTag({numdoc});
  std::string good;
  {
    std::ifstream in(dir_ / "docum.cdx", std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(good[tag.root] & 2, 0) << "the root is a leaf: the tree is too small";
  auto when = std::filesystem::last_write_time(dir_ / "docum.cdx");
  for (std::size_t at = tag.root; at < tag.root + 512; ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[at] = static_cast<char>(static_cast<unsigned char>(bad[at]) ^ flip);
      std::ofstream(dir_ / "docum.cdx", std::ios::binary | std::ios::trunc) << bad;
      when += std::chrono::seconds(1);
      std::filesystem::last_write_time(dir_ / "docum.cdx", when);
      TableIndex index(*table);
      const dbf::IndexTag* damaged = index.FindTag({numdoc});
      for (int k = 1000; damaged && k < 1000 + 600 / 7 + 1; ++k) {
        const auto found = index.Seek(*table, *damaged, {numdoc}, std::to_string(k));
        if (!found || found->empty()) continue;  // not believed, or a miss: the caller scans
        std::vector<std::uint32_t> expected;
        for (std::uint32_t r = (k - 1000) * 7; r < records.size() && r < (k - 999) * 7u; ++r) {
          expected.push_back(r);
        }
        ASSERT_EQ(*found, expected) << "byte " << at << " ^ " << int{flip} << ", key " << k;
      }
    }
  }
}

// One byte of a small index changed, at every offset, in a few ways: never another answer.
TEST_F(StaleIndex, SingleByteDamageAnywhereGivesTheScansAnswers) {
  const Records records = {{"  42", " 1"}, {"*  42", " 2"}, {"  43", " 3"}, {"  42", " 4"},
                           {"  44", " 5"}, {"  41", " 6"},  {"  42", " 7"}, {"  40", " 8"}};
  WriteTable(records);
  WriteIndex(records);
  std::string good;
  {
    std::ifstream in(dir_ / "docum.cdx", std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 2048u);
  const auto expected = Expected(records);
  ASSERT_EQ(Answers(records), expected);
  // Each damaged file gets a time of its own: the driver knows a file by its stamp.
  auto when = std::filesystem::last_write_time(dir_ / "docum.cdx");
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[at] = static_cast<char>(static_cast<unsigned char>(bad[at]) ^ flip);
      std::ofstream(dir_ / "docum.cdx", std::ios::binary | std::ios::trunc) << bad;
      when += std::chrono::seconds(1);
      std::filesystem::last_write_time(dir_ / "docum.cdx", when);
      ASSERT_EQ(Answers(records), expected) << "byte " << at << " ^ " << int{flip};
    }
  }
}

// FoxPro's own tags on integer fields: each key of CALLS.CALL_ID and CONTACT_ID gives the
// records holding it; a record whose integer no longer matches its entry makes the seek
// unbelieved.
TEST_F(StaleIndex, FoxProsIntegerTagsServeSeeksAndAreChecked) {
  for (const char* file : {"calls.dbf", "calls.CDX", "calls.FPT"}) {
    std::filesystem::copy_file(std::filesystem::path(TARQ_FOXPRO_SAMPLES) / file, dir_ / file);
  }
  auto table = dbf::Table::Open(dir_ / "calls.dbf");
  ASSERT_TRUE(table);
  for (const char* name : {"call_id", "contact_id"}) {
    SCOPED_TRACE(name);
    const dbf::Field* field = table->FindField(name);
    ASSERT_NE(field, nullptr);
    TableIndex index(*table);
    const dbf::IndexTag* tag = index.FindTag({field});
    ASSERT_NE(tag, nullptr);
    std::map<std::int32_t, std::vector<std::uint32_t>> by_value;
    for (std::uint32_t r = 0; r < table->record_count(); ++r) {
      by_value[dbf::DecodeInteger(table->ReadRecord(r)->Raw(*field))].push_back(r);
    }
    for (const auto& [value, records] : by_value) {
      const auto found = index.Seek(*table, *tag, {field}, dbf::IntegerKey(value));
      ASSERT_TRUE(found) << value;
      EXPECT_EQ(*found, records) << value;
    }
    const auto none = index.Seek(*table, *tag, {field}, dbf::IntegerKey(-7));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
  // Call 1's CALL_ID rewritten as 2 (little-endian, as the table holds it): seeking 1 or 2
  // meets it, and neither seek is believed.
  const dbf::Field* call_id = table->FindField("call_id");
  {
    std::fstream f(dir_ / "calls.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(8);
    const int low = f.get();
    const int header = low | (f.get() << 8);  // bytes 8-9: where the records start
    f.seekp(header + call_id->offset);
    f.write("\x02\0\0\0", 4);
  }
  auto changed = dbf::Table::Open(dir_ / "calls.dbf");
  ASSERT_TRUE(changed);
  for (const std::int32_t value : {1, 2}) {
    TableIndex index(*changed);
    EXPECT_FALSE(index.Seek(*changed, *index.FindTag({call_id}), {call_id}, dbf::IntegerKey(value)))
        << value;
  }
}

}  // namespace
}  // namespace tarq::odbc
