// dbf_scan_bench: generates a movim table of five million records (once; it is kept) and
// reports the time of a "tipodoc+numdoc == ?" scan through the query engine next to the time
// of reading the same file once with read(2), both with the file in the page cache.
//
//   dbf_scan_bench [FOLDER] [RECORDS]     (default: /tmp/tarq-bench, 5000000)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "query.h"
#include "sql_parser.h"
#include "tarq/dbf/writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Key(long n, std::size_t width) {
  std::string s = std::to_string(n);
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

bool Generate(const fs::path& path, long records) {
  tarq::dbf::TableSpec spec;
  spec.fields = {{"TIPODOC", 'C', 2},  {"NUMDOC", 'C', 10},    {"NUMPAR", 'C', 4},
                 {"NUMART", 'C', 20},  {"PRECIO", 'N', 12, 4}, {"COSTO", 'N', 12, 4},
                 {"CANT", 'N', 10, 3}, {"PJEDESC", 'N', 6, 2}, {"UNIDAD", 'C', 6},
                 {"OBS", 'C', 30},     {"LOTE", 'C', 10}};
  auto w = tarq::dbf::TableWriter::Create(path, spec);
  if (!w) return std::fprintf(stderr, "%s\n", w.error().text().c_str()), false;
  std::vector<tarq::dbf::Value> row(spec.fields.size());
  for (long i = 0; i < records; ++i) {
    const long note = i / 5;
    row = {std::string(" N"),
           Key(note, 10),
           Key(i % 5 + 1, 4),
           Key(i % 50000, 20),
           12.5,
           10.0,
           1.0,
           0.0,
           std::string("PZA"),
           std::string(),
           std::string()};
    if (auto err = w->AppendRecord(row, i % 97 == 0)) {
      return std::fprintf(stderr, "%s\n", err->text().c_str()), false;
    }
    if (i % 500000 == 0) std::fprintf(stderr, "\rgenerating %ld%%", i * 100 / records);
  }
  std::fprintf(stderr, "\rgenerating 100%%\n");
  return !w->Close();
}

double PlainRead(const fs::path& path, std::size_t& bytes) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  bytes = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
    bytes += static_cast<std::size_t>(n);
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Scan(const fs::path& folder, const std::string& key, long& rows) {
  const auto select =
      tarq::odbc::ParseSelect("select numpar, numart, cant from movim where tipodoc+numdoc == ?")
          .select;
  const auto start = Clock::now();
  std::optional<tarq::odbc::SqlError> error;
  auto result = tarq::odbc::StartQuery(*select, {folder, true}, {key}, error);
  rows = 0;
  tarq::odbc::Value v;
  while (result && result->Fetch(error)) {
    (void)result->Get(0, v);
    ++rows;
  }
  if (error) std::fprintf(stderr, "%s\n", error->message.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? argv[1] : "/tmp/tarq-bench";
  const long records = argc > 2 ? std::stol(argv[2]) : 5'000'000;
  fs::create_directories(folder);
  const fs::path table = folder / "movim.dbf";
  if (!fs::exists(table) && !Generate(table, records)) return 1;
  std::size_t bytes = 0;
  PlainRead(table, bytes);  // into the page cache
  double best_read = 1e9, best_scan = 1e9;
  long rows = 0;
  for (int i = 0; i < 5; ++i) {
    best_read = std::min(best_read, PlainRead(table, bytes));
    best_scan = std::min(best_scan, Scan(folder, " N" + Key(records / 10, 10), rows));
  }
  std::printf("movim.dbf: %.0f MB, %ld matching rows\n", bytes / 1e6, rows);
  std::printf("plain read:  %8.1f ms\n", best_read * 1e3);
  std::printf("== scan:     %8.1f ms\n", best_scan * 1e3);
  std::printf("scan / read: %8.2f (goal: 2.00 or less)\n", best_scan / best_read);
  return 0;
}
