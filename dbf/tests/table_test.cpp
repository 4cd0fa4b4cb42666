// Reader and writer together: every field type round-trips, deleted records and null flags
// are seen, and broken or truncated files give errors instead of reads out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"
#include "tarq/dbf/writer.h"

namespace tarq::dbf {
namespace {

namespace fs = std::filesystem;

// Each test builds a small table through TableWriter, opens the file again with Table::Open and
// compares raw bytes, decoded values and flags with what went in. The fixture gives every test its
// own directory and removes it afterwards, so no test sees another's files. Write is the common
// path for good tables; the damage test starts from such a table, edits its bytes and opens the
// copies.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep test processes that run side by side out of
    // each other's directories.
    dir_ = fs::temp_directory_path() /
           ("tarq_dbf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The bool of each row marks the record as deleted. Checks here are EXPECT because gtest's fatal
  // ASSERT needs a function that returns void. Close comes before the return, so callers open a
  // finished file.
  fs::path Write(const std::string& name, const TableSpec& spec,
                 const std::vector<std::pair<std::vector<Value>, bool>>& rows) {
    const auto path = dir_ / name;
    auto w = TableWriter::Create(path, spec);
    EXPECT_TRUE(w) << w.error().text();
    for (const auto& [values, deleted] : rows) {
      auto err = w->AppendRecord(values, deleted);
      EXPECT_FALSE(err) << err->text();
    }
    EXPECT_FALSE(w->Close());
    return path;
  }

  fs::path dir_;
};

TEST_F(TableTest, VisualFoxProRoundTrip) {
  TableSpec spec;
  spec.fields = {{"NUMART", 'C', 20},
                 {"PRECIO", 'N', 12, 2},
                 {"FECHA", 'D'},
                 {"EXCENTO", 'L'},
                 {"CANT", 'I'},
                 {"TC", 'B'},
                 {"IMPORTE", 'Y'},
                 {"HORA", 'T'},
                 {"OBS", 'M'},
                 {"NOTA", 'V', 10, 0, true},
                 {"DESC", 'C', 10, 0, true}};
  const DateTime when{{2024, 3, 5}, 13, 45, 7, 250};
  // The two rows swap their nulls: DESC is null in the first and NOTA in the second, so both
  // nullable fields are read once as null and once as a value. The second row also holds the empty
  // date, date-time and memo.
  const auto path =
      Write("Arts.DBF", spec,
            {{{std::string("    1"), 125.5, Date{2024, 3, 5}, true, std::int64_t{-7}, 0.25, 12.3456,
               when, std::string("memo \xD1 text"), std::string("abc"), Null{}},
              false},
             {{std::string("    2"), 1.0, Date{}, false, std::int64_t{0}, 0.0, 0.0, DateTime{},
               std::string(), Null{}, std::string("x")},
              true}});
  auto t = Table::Open(path);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->version(), 0x32);
  EXPECT_EQ(t->code_page(), 1252);
  ASSERT_EQ(t->record_count(), 2u);
  // Eleven as in the spec, so whatever stores the null flags must not show up as a field.
  ASSERT_EQ(t->fields().size(), 11u);
  const auto& f = t->fields();
  const Record r = t->record(0);
  EXPECT_FALSE(r.deleted());
  // Raw keeps the padding: five characters written and fifteen blanks make up the width of 20.
  EXPECT_EQ(r.Raw(f[0]), "    1               ");
  EXPECT_EQ(r.Raw("numart"), r.Raw(f[0]));
  EXPECT_EQ(DecodeNumber(r.Raw(f[1])), 125.5);
  // Numbers are stored right-aligned with the field's decimals: 125.5 becomes "125.50" behind six
  // blanks, 12 characters in all.
  EXPECT_EQ(r.Raw(f[1]), "      125.50");
  EXPECT_EQ(DecodeDate(r.Raw(f[2])), (Date{2024, 3, 5}));
  EXPECT_EQ(DecodeLogical(r.Raw(f[3])), true);
  EXPECT_EQ(DecodeInteger(r.Raw(f[4])), -7);
  EXPECT_EQ(DecodeDouble(r.Raw(f[5])), 0.25);
  // Currency decodes to an integer count of ten-thousandths, so 12.3456 comes back as 123456 and
  // no rounding enters the comparison.
  EXPECT_EQ(DecodeCurrency(r.Raw(f[6])), 123456);
  EXPECT_EQ(DecodeDateTime(r.Raw(f[7])), when);
  auto memo = t->ReadMemo(r, f[8]);
  ASSERT_TRUE(memo) << memo.error().text();
  EXPECT_EQ(*memo, "memo \xD1 text");
  // VarData gives the text at its own length, three characters, though the field is ten wide.
  EXPECT_EQ(r.VarData(f[9]), "abc");
  EXPECT_FALSE(r.IsNull(f[9]));
  EXPECT_TRUE(r.IsNull(f[10]));
  const Record r2 = t->record(1);
  EXPECT_TRUE(r2.deleted());
  EXPECT_TRUE(r2.IsNull(f[9]));
  EXPECT_FALSE(r2.IsNull(f[10]));
  EXPECT_EQ(t->ReadMemo(r2, f[8]).value(), "");
  // An empty date is a decoded value, not a failure: the optional is filled and the Date in it is
  // empty.
  EXPECT_TRUE(DecodeDate(r2.Raw(f[2]))->empty());
}

TEST_F(TableTest, DBase3WithMemo) {
  TableSpec spec{Format::kDBase3, 0x03, {{"NAME", 'C', 8}, {"NOTES", 'M'}}};
  const auto path =
      Write("clientes.dbf", spec, {{{std::string("Ana"), std::string("hola")}, false}});
  auto t = Table::Open(path);
  ASSERT_TRUE(t) << t.error().text();
  // The memo field shows in the version byte: 0x83 is dBASE III's mark for a table with a memo
  // file.
  EXPECT_EQ(t->version(), 0x83);
  EXPECT_EQ(t->ReadMemo(t->record(0), t->fields()[1]).value(), "hola");
}

// Cuts or overwrites bytes of a good table and expects an error from Open, or a record count
// that stops where the data stops.
TEST_F(TableTest, BrokenFiles) {
  TableSpec spec{Format::kVisualFoxPro, 0x03, {{"A", 'C', 4}, {"M", 'M'}}};
  std::vector<std::pair<std::vector<Value>, bool>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({{std::string("r"), std::string("memo")}, false});
  const auto good = Write("good.dbf", spec, rows);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  };
  // The header's length is stored low byte first. The cast keeps a low byte above 127 from turning
  // negative before the two are joined.
  const std::uint16_t header = static_cast<unsigned char>(bytes[8]) | (bytes[9] << 8);
  // The edits rely on the DBF layout: byte 10 is the low byte of the record length, and the first
  // field descriptor starts at 32 with its type at offset 11. A record here takes 9 bytes: the
  // deletion flag, 4 for A and 4 for the memo block number. The last case therefore keeps three
  // whole records and 4 bytes of the fourth.
  const struct {
    const char* name;
    std::string content;
    bool opens;
  } cases[] = {
      {"empty.dbf", "", false},
      {"short.dbf", bytes.substr(0, 20), false},
      {"header_cut.dbf", bytes.substr(0, header - 10), false},
      {"garbage.dbf", std::string(600, '\x30'), false},
      {"bad_reclen.dbf", bytes.substr(0, 10) + "\x07" + bytes.substr(11), false},
      {"bad_type.dbf", bytes.substr(0, 32 + 11) + "X" + bytes.substr(32 + 12), false},
      {"records_cut.dbf", bytes.substr(0, header + 3 * 9 + 4), true},
  };
  for (const auto& c : cases) {
    auto t = Table::Open(write(c.name, c.content));
    EXPECT_EQ(bool(t), c.opens) << c.name;
    if (!t) {
      EXPECT_NE(t.error().text().find(c.name), std::string::npos) << t.error().text();
    } else {
      // The header still announces ten records; the count has to come from the data that is there.
      EXPECT_EQ(t->record_count(), 3u);
      EXPECT_TRUE(t->truncated());
    }
  }
  // A memo file that is too short for the block it is asked for.
  fs::resize_file(dir_ / "good.fpt", 512 + 64);
  // The cut leaves 512 + 64 bytes, enough for the memo of record 0 but not for that of record 5.
  // The table opens all the same, and the error comes only from reading the later memo.
  auto t = Table::Open(good);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->ReadMemo(t->record(0), t->fields()[1]));
  auto broken = t->ReadMemo(t->record(5), t->fields()[1]);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text().find("memo"), std::string::npos);
}

// The same path is written twice, with one row and then with two. The second Open must give 2, so
// a count kept from the first one would fail here.
TEST_F(TableTest, RecordCountIsReadAtEachOpen) {
  TableSpec spec{Format::kVisualFoxPro, 0x03, {{"A", 'C', 2}}};
  const auto path = Write("t.dbf", spec, {{{std::string("1")}, false}});
  EXPECT_EQ(Table::Open(path)->record_count(), 1u);
  Write("t.dbf", spec, {{{std::string("1")}, false}, {{std::string("2")}, false}});
  EXPECT_EQ(Table::Open(path)->record_count(), 2u);
}

}  // namespace
}  // namespace tarq::dbf
