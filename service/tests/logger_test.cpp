// The service log shared with other processes: opened in a folder with accented letters, its
// entries land whole at the end of the file after what another writer appended meanwhile.
#include "logger/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarq/path.h"

namespace tarq {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Logger, AppendsAfterAnotherWriterInAnAccentedFolder) {
  const fs::path folder = fs::temp_directory_path() / PathFromUtf8("Facturación-registro");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path log = folder / "TARQapi.log";
  { std::ofstream(log, std::ios::binary) << "antes\n"; }

  ASSERT_FALSE(logger::Open(PathToUtf8(folder)));
  logger::Println("primera");
  {
    // Another process's writer, appending while the log is open.
    std::ofstream other(log, std::ios::binary | std::ios::app);
    ASSERT_TRUE(other.is_open());
    other << "de otro proceso\n";
  }
  logger::Printf("segunda %d\n", 2);

  const std::string text = Content(log);
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) {
    // The time stamp varies: keep the text after "[TARQapi]YYYY/MM/DD hh:mm:ss ".
    got.push_back(line.starts_with("[TARQapi]") ? line.substr(29) : line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"antes", "primera", "de otro proceso", "segunda 2"}))
      << text;
  std::error_code ignored;  // on Windows the open log keeps its folder
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace tarq
