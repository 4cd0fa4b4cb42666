// Compound indexes: what the writer writes the reader finds (trees of one leaf and of several
// levels, duplicate keys, trailing blanks, numeric key order), and damaged files are errors of
// the index, never reads out of bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "tarq/dbf/cdx.h"
#include "tarq/dbf/table.h"
#include "tarq/dbf/writer.h"

namespace tarq::dbf {
namespace {

namespace fs = std::filesystem;

class CdxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tarq_cdx_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir_;
};

std::string Right(const std::string& text, std::size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

TEST_F(CdxTest, WrittenTagsAreFoundAtEverySize) {
  for (const int records : {0, 1, 40, 5000}) {
    TableSpec spec{Format::kVisualFoxPro,
                   0x03,
                   {{"TIPODOC", 'C', 2}, {"NUMDOC", 'C', 10}, {"NOMBRE", 'C', 12}}};
    spec.index_tags = {{"NOTA", "tipodoc + NUMDOC"}, {"nombre", "nombre"}};
    const fs::path path = dir_ / ("docum" + std::to_string(records) + ".DBF");
    auto w = TableWriter::Create(path, spec);
    ASSERT_TRUE(w) << w.error().text();
    std::map<std::string, std::vector<std::uint32_t>> expected;
    for (int i = 0; i < records; ++i) {
      const std::string numdoc = Right(std::to_string(1000 + i / 3), 10);  // three per number
      const std::string nombre = i % 7 == 0 ? "" : "CLIENTE " + std::to_string(i % 50);
      ASSERT_FALSE(w->AppendRecord({std::string(" N"), numdoc, nombre}, i % 11 == 0));
      expected[" N" + numdoc].push_back(static_cast<std::uint32_t>(i));
    }
    ASSERT_FALSE(w->Close());
    auto table = Table::Open(path);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->has_structural_index());
    ASSERT_TRUE(table->StructuralIndexPath());
    EXPECT_EQ(table->StructuralIndexPath()->filename(), "docum" + std::to_string(records) + ".CDX");
    auto index = CompoundIndex::Open(*table->StructuralIndexPath());
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_EQ(index->tags().size(), 2u);
    const IndexTag& nombre = index->tags()[0];
    const IndexTag& nota = index->tags()[1];  // the directory is in name order
    EXPECT_EQ(nombre.name, "NOMBRE");
    EXPECT_EQ(nota.name, "NOTA");
    EXPECT_EQ(nota.expression, "tipodoc + NUMDOC");
    EXPECT_EQ(nota.key_length, 12);
    EXPECT_TRUE(nota.filter.empty());
    EXPECT_FALSE(nota.descending);
    for (const auto& [key, found] : expected) {
      auto got = index->Find(nota, key);
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, found) << key;
    }
    EXPECT_TRUE(index->Find(nota, " N" + Right("999999", 10))->empty());
    EXPECT_TRUE(index->Find(nota, " N")->empty());  // not a whole key
    auto all = index->Entries(nombre);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), static_cast<std::size_t>(records));
    for (std::size_t i = 1; i < all->size(); ++i) {
      EXPECT_LE((*all)[i - 1], (*all)[i]);  // key order, equal keys by record
    }
    if (records > 0) {
      EXPECT_EQ((*all)[0].first, std::string(12, ' '));  // all blanks: trailing compression
    }
  }
}

TEST_F(CdxTest, NumericKeysSortInNumericOrder) {
  const double values[] = {-1e9, -2.5, -0.001, 0.0, 0.001, 1, 2.5, 1e9};
  for (std::size_t i = 1; i < std::size(values); ++i) {
    EXPECT_LT(NumericKey(values[i - 1]), NumericKey(values[i])) << values[i];
  }
  EXPECT_EQ(NumericKey(-0.0), NumericKey(0.0));
  EXPECT_LT(DateKey({1999, 12, 31}), DateKey({2000, 1, 1}));
}

// Every way of breaking a written index ends in an error from Open or Find (and, under the
// sanitizers, without a read out of bounds).
TEST_F(CdxTest, DamagedIndexesAreErrors) {
  TableSpec spec{Format::kVisualFoxPro, 0x03, {{"NUMART", 'C', 20}}};
  spec.index_tags = {{"NUMART", "numart"}};
  auto w = TableWriter::Create(dir_ / "arts.dbf", spec);
  ASSERT_TRUE(w);
  for (int i = 0; i < 3000; ++i) ASSERT_FALSE(w->AppendRecord({Right(std::to_string(i), 20)}));
  ASSERT_FALSE(w->Close());
  const std::string good = Read(dir_ / "arts.cdx");
  auto put32 = [](std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto put16 = [](std::string s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
  };
  const std::size_t tag = 1536;         // the first tag's header, after the directory
  const std::size_t first_node = 2560;  // its first node (a leaf)
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 700)},
      {"cut in the tags", good.substr(0, good.size() / 2)},
      {"directory root outside", put32(good, 0, 1u << 30)},
      {"directory root unaligned", put32(good, 0, 1025)},
      {"tag root outside", put32(good, tag, 0x7FFFFE00)},
      {"tag root is the header", put32(good, tag, 0)},
      {"key length 0", put32(good, tag + 12, 0)},
      {"leaf key count huge", put32(good, first_node, 0xFFFF0002)},
      {"leaf bit widths", put32(good, first_node + 20, 0xFFFFFFFF)},
      {"leaf attributes beyond the known bits", put16(good, first_node, 0x0A)},
      {"leaf attributes all set", put16(good, first_node, 0xFFFF)},
      {"leaf points to itself", put32(good, first_node + 8, first_node)},
      {"garbage", std::string(good.size(), '\xA5')},
  };
  for (const auto& c : cases) {
    const fs::path p = dir_ / "broken.cdx";
    Write(p, c.bytes);
    auto index = CompoundIndex::Open(p);
    if (!index) {
      EXPECT_NE(index.error().text().find("broken.cdx"), std::string::npos) << c.name;
      continue;
    }
    bool failed = false;
    for (const IndexTag& t : index->tags()) {
      failed |= !index->Entries(t);
      for (int i = 0; i < 3000; i += 97) failed |= !index->Find(t, Right(std::to_string(i), 20));
    }
    EXPECT_TRUE(failed) << c.name;
  }
}

// Indexes that Visual FoxPro wrote itself (the sample tables beside these tests): their tag
// trees' nodes carry the attribute bit 4 (a root leaf reads 7), their tags are on integer
// fields. Every record is listed under its own key, and a seek of each key finds its records.
TEST_F(CdxTest, FoxProsOwnIndexesAreRead) {
  const fs::path samples = TARQ_FOXPRO_SAMPLES;
  const struct {
    const char* table;
    std::map<std::string, std::string> tags;  // tag name -> the integer field it indexes
  } cases[] = {
      {"calls", {{"CALL_ID", "CALL_ID"}, {"CONTACT_ID", "CONTACT_ID"}}},
      {"contacts", {{"CONTACT_ID", "CONTACT_ID"}, {"TYPE_ID", "CONTACT_TY"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto table = Table::Open(samples / (std::string(c.table) + ".dbf"));
    ASSERT_TRUE(table) << table.error().text();
    ASSERT_TRUE(table->has_structural_index());
    auto index = CompoundIndex::Open(*table->StructuralIndexPath());
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_EQ(index->tags().size(), c.tags.size());
    for (const IndexTag& tag : index->tags()) {
      SCOPED_TRACE(tag.name);
      EXPECT_EQ(tag.key_length, 4);
      EXPECT_TRUE(tag.filter.empty());
      EXPECT_FALSE(tag.descending);
      EXPECT_TRUE(tag.ByteOrder(4));
      const auto wanted = c.tags.find(tag.name);
      ASSERT_NE(wanted, c.tags.end());
      const Field* field = table->FindField(wanted->second);
      ASSERT_NE(field, nullptr);
      std::map<std::string, std::vector<std::uint32_t>> by_key;
      for (std::uint32_t r = 0; r < table->record_count(); ++r) {
        auto record = table->ReadRecord(r);
        ASSERT_TRUE(record);
        by_key[IntegerKey(DecodeInteger(record->Raw(*field)))].push_back(r);
      }
      auto entries = index->Entries(tag, '\0');
      ASSERT_TRUE(entries) << entries.error().text();
      ASSERT_EQ(entries->size(), table->record_count());
      for (const auto& [key, record] : *entries) {
        EXPECT_NE(std::find(by_key[key].begin(), by_key[key].end(), record), by_key[key].end());
      }
      for (const auto& [key, records] : by_key) {
        auto found = index->Find(tag, key, '\0');
        ASSERT_TRUE(found) << found.error().text();
        std::sort(found->begin(), found->end());
        EXPECT_EQ(*found, records);
      }
      auto none = index->Find(tag, IntegerKey(-5), '\0');
      ASSERT_TRUE(none);
      EXPECT_TRUE(none->empty());
    }
  }
}

}  // namespace
}  // namespace tarq::dbf
