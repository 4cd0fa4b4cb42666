// libFuzzer target: any bytes as a compound index must open or fail cleanly, and listing,
// summing up and seeking every tag must end without a fault, a read out of bounds or an endless
// walk.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarq/dbf/cdx.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir =
      fs::temp_directory_path() / ("tarq_fuzz_cdx_" + std::to_string(::getpid()));
  static const bool made = fs::create_directories(dir) || true;
  (void)made;
  std::ofstream(dir / "t.cdx", std::ios::binary | std::ios::trunc)
      << std::string(reinterpret_cast<const char*>(data), size);
  auto index = tarq::dbf::CompoundIndex::Open(dir / "t.cdx");
  if (!index) return 0;
  for (const tarq::dbf::IndexTag& tag : index->tags()) {
    auto entries = index->Entries(tag);
    (void)index->Find(tag, std::string(tag.key_length, ' '));
    if (entries && !entries->empty()) (void)index->Find(tag, entries->front().first);
    (void)index->Summarize(tag);
    (void)index->Around(tag, std::string(tag.key_length, ' '));
    if (entries && !entries->empty()) (void)index->Around(tag, entries->back().first);
  }
  return 0;
}
