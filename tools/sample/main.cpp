// tarq-sample: writes a sample ERP directory for demos, tests and benchmarks: "Empresas.DBF"
// listing two companies, and for each a folder with its tables. Prints the folios that show
// each case at the kiosk and keeps them in "muestra.json" beside "Empresas.DBF".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "catalog.h"
#include "company.h"
#include "cp1252.h"
#include "tarq/dbf/writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tarq::sample;

// Printed through data() with fputs, which needs the terminating null, so this has to remain a
// view of a whole string literal.
constexpr std::string_view kUsage =
    "usage: tarq-sample ERP-DIR [--scale NOTES] [--customers N] [--articles N]\n"
    "  Writes a sample ERP directory: Empresas.DBF and two company folders.\n"
    "  --scale NOTES   make the first company large: NOTES made-up notes (about five items\n"
    "                  each), with customers and articles in proportion, and a progress bar\n"
    "  --customers N   made-up customers of the first company (at most 99000)\n"
    "  --articles N    made-up articles of the first company\n";

// Takes digits only: no sign, blank or empty text. Twelve digits at most keep v far below the
// 64-bit limit, so the loop cannot overflow. out is left untouched on failure.
bool ParseCount(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  out = v;
  return true;
}

// Returns the exit code 1, so that main can print and leave in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "tarq-sample: %s\n", text.c_str());
  return 1;
}

// The format and code page mark stay at the defaults of TableSpec here. dir is an absolute path,
// because main makes erp absolute, so the entries no longer match if the directory is moved.
tarq::MaybeError WriteEmpresas(const fs::path& erp, const std::vector<Company>& companies) {
  tarq::dbf::TableSpec spec;
  spec.fields = {{"nombre", 'C', 60, 0}, {"dir", 'C', 200, 0}, {"rfc", 'C', 13, 0}};
  auto table = tarq::dbf::TableWriter::Create(erp / "Empresas.DBF", spec);
  if (!table) return tarq::Error("Empresas.DBF: " + table.error().text());
  for (const Company& co : companies) {
    const std::string dir = (erp / co.folder).string();
    if (auto err = table->AppendRecord({ToCp1252(co.nomcia), dir, co.rfccia}))
      return tarq::Error("Empresas.DBF: " + err->text());
  }
  // A company closed long ago: deleted, never offered.
  if (auto err = table->AppendRecord({std::string("EMPRESA DE PRUEBAS (BAJA)"),
                                      (erp / "PRUEBAS").string(), std::string("XXX010101000")},
                                     /*deleted=*/true))
    return tarq::Error("Empresas.DBF: " + err->text());
  return table->Close();
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first so that argv[1] is read only if present. Missing arguments print to
  // stderr with exit code 2, while a request for help prints to stdout with 0.
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    std::fputs(kUsage.data(), argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const fs::path erp = fs::absolute(argv[1]);
  Scale scale;
  bool customers_given = false, articles_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::uint64_t* target = nullptr;
    if (arg == "--scale") target = &scale.notes;
    // The flag records that a number was given, so an explicit 0 is not replaced by the
    // proportional default below.
    if (arg == "--customers") target = &scale.customers, customers_given = true;
    if (arg == "--articles") target = &scale.articles, articles_given = true;
    if (!target) return Fail("unknown option " + std::string(arg) + "\n" + std::string(kUsage));
    if (i + 1 >= argc || !ParseCount(argv[i + 1], *target))
      return Fail(std::string(arg) + " needs a whole number");
    // Skips the value just read; the loop itself steps over the option name.
    ++i;
  }
  // Defaults are worked out after all options are read, so their order does not matter. --scale
  // 1000000 gives 10000 customers and 20000 articles; without --scale both are 0.
  if (!customers_given) scale.customers = std::min<std::uint64_t>(scale.notes / 100, 99000);
  if (!articles_given) scale.articles = std::min<std::uint64_t>(scale.notes / 50, 200000);
  if (scale.customers > 99000)
    return Fail("--customers: at most 99000 (customer numbers have 5 digits)");
  // Folios start at 100001, so the last one at this limit is 8000100000, still ten digits.
  if (scale.notes > 8'000'000'000ULL)
    return Fail("--scale: at most 8000000000 notes (10-digit folios)");

  std::error_code ec;
  fs::create_directories(erp, ec);
  if (ec) return Fail(erp.string() + ": " + ec.message());

  const std::vector<Company> companies = {Ferreteria(), Papeleria()};
  if (auto err = WriteEmpresas(erp, companies)) return Fail(err->text());

  nlohmann::ordered_json manifest = {{"erp", erp.string()}, {"empresas", nlohmann::json::array()}};
  for (std::size_t i = 0; i < companies.size(); ++i) {
    const Company& co = companies[i];
    // Only the first company is scaled. The other gets zeros, which make WriteCompany fall back to
    // the company's own filler_notes.
    const Scale this_scale = i == 0 ? scale : Scale{};
    const bool progress = this_scale.notes >= 10000;
    auto written = WriteCompany(erp / co.folder, co, this_scale, progress);
    if (!written) return Fail(written.error().text());
    std::printf("%s  %s: %llu notas, %llu partidas\n", co.folder.c_str(), co.nomcia.c_str(),
                static_cast<unsigned long long>(written->notes),
                static_cast<unsigned long long>(written->items));
    // The map sorts the cases by name and gathers notes that share a case; their folios keep the
    // showcase order.
    std::map<std::string, std::vector<std::string>> by_case;
    for (const WrittenNote& n : written->showcase) by_case[n.caso].push_back(n.folio);
    nlohmann::ordered_json folios = nlohmann::ordered_json::object();
    for (const auto& [caso, list] : by_case) {
      folios[caso] = list;
      std::string joined;
      for (const std::string& f : list) joined += (joined.empty() ? "" : ", ") + f;
      std::printf("  %-22s %s\n", caso.c_str(), joined.c_str());
    }
    // front() needs at least one user and one store in each company.
    manifest["empresas"].push_back({{"nombre", co.nomcia},
                                    {"dir", (erp / co.folder).string()},
                                    {"rfc", co.rfccia},
                                    {"usuario", co.users.front().usuario},
                                    {"sucursal", co.stores.front().numalm},
                                    {"folios", folios}});
  }
  // Written last, after both companies succeeded, so an earlier failure leaves this file as it
  // was.
  std::ofstream out(erp / "muestra.json", std::ios::binary | std::ios::trunc);
  out << manifest.dump(2) << '\n';
  // Closing before the test lets a failed final flush show up in the stream state.
  out.close();
  if (!out) return Fail((erp / "muestra.json").string() + ": write failed");
  return 0;
}
