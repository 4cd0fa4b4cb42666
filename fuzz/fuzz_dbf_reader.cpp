// libFuzzer target: any bytes as a DBF table (and the same bytes as its memo file) must open
// or fail cleanly, and every field of every record must read without a fault.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "format.h"
#include "tarq/dbf/table.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir =
      fs::temp_directory_path() / ("tarq_fuzz_" + std::to_string(::getpid()));
  static const bool made = fs::create_directories(dir) || true;
  (void)made;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(dir / "t.dbf", std::ios::binary | std::ios::trunc) << bytes;
  std::ofstream(dir / "t.fpt", std::ios::binary | std::ios::trunc) << bytes;
  auto table = tarq::dbf::Table::Open(dir / "t.dbf");
  if (!table) return 0;
  std::vector<char> buffer;
  (void)table->ReadRecords(0, 16, buffer);
  const std::uint32_t count = std::min<std::uint32_t>(table->record_count(), 64);
  for (std::uint32_t i = 0; i < count; ++i) {
    const tarq::dbf::Record r = table->record(i);
    for (const tarq::dbf::Field& f : table->fields()) {
      tarq::odbc::Value v;
      (void)tarq::odbc::ReadField(*table, r, f, v);
      (void)tarq::odbc::ValueAsText(v);
    }
  }
  return 0;
}
