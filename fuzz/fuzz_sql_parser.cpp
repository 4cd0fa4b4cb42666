// libFuzzer target: any text as a statement must parse or give a syntax error; statements
// that parse run against a small table without a fault.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "query.h"
#include "sql_parser.h"
#include "tarq/dbf/writer.h"

namespace fs = std::filesystem;

static fs::path Folder() {
  const fs::path dir = fs::temp_directory_path() / ("tarq_fuzz_sql_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  tarq::dbf::TableSpec spec{
      tarq::dbf::Format::kVisualFoxPro,
      0x03,
      {{"NUMART", 'C', 20}, {"PRECIO", 'N', 12, 2}, {"DESC", 'C', 10, 0, true}}};
  for (const char* name : {"arts.dbf", "movim.dbf"}) {
    auto w = tarq::dbf::TableWriter::Create(dir / name, spec);
    (void)w->AppendRecord({std::string("   1"), 1.5, std::string("x")});
    (void)w->AppendRecord({std::string("   2"), 2.5, tarq::dbf::Null{}}, true);
    (void)w->Close();
  }
  return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = Folder();
  const std::string sql(reinterpret_cast<const char*>(data), size);
  const tarq::odbc::ParseResult parsed = tarq::odbc::ParseSelect(sql);
  if (!parsed.select) return 0;
  // Text and integer parameters by turns.
  std::vector<tarq::odbc::Param> params;
  for (int i = 0; i < parsed.select->param_count; ++i) {
    params.push_back(i % 2 ? tarq::odbc::Param::Integer(1) : tarq::odbc::Param("   1"));
  }
  std::optional<tarq::odbc::SqlError> error;
  auto rows = tarq::odbc::StartQuery(*parsed.select, {folder, true}, params, error);
  int n = 0;
  while (rows && n++ < 16 && rows->Fetch(error)) {
    for (std::size_t c = 0; c < rows->columns().size(); ++c) {
      tarq::odbc::Value v;
      (void)rows->Get(c, v);
    }
  }
  return 0;
}
