// dbfwrite: writes a DBF table from a JSON description, for fixtures and sample data.
//
//   dbfwrite DESCRIPTION.json TABLE.dbf
//
// {"format": "vfp" | "dbase3", "codepage": 3,
//  "fields": [{"name": "NUMART", "type": "C", "length": 20, "decimals": 0, "nullable": false}],
//  "records": [["   1", 12.5, ...], {"deleted": true, "values": [...]}],
//  "indexes": [{"tag": "NUMART", "key": "numart"}, {"tag": "NOTA", "key": "tipodoc+numdoc"}]}
//
// Texts are UTF-8 in the description and are written in Windows-1252; {"hex": "D1"} writes
// raw bytes. Dates are "YYYY-MM-DD", date-times "YYYY-MM-DDThh:mm:ss[.mmm]"; null is a null.
// "indexes" writes the structural compound index (TABLE.cdx) with one tag per entry, keyed on
// character fields joined with "+".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tarq/dbf/writer.h"
#include "tarq/text_codec.h"

namespace {

using nlohmann::json;
using tarq::dbf::Value;

Value ToValue(const json& v, char type) {
  if (v.is_null()) return tarq::dbf::Null{};
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return v.get<double>();
  if (v.is_object() && v.contains("hex")) {
    const auto hex = v["hex"].get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    if (type == 'C' || type == 'M' || type == 'V' || type == 'Q' || type == 'G') return bytes;
    return tarq::dbf::Raw{bytes};
  }
  const auto s = v.get<std::string>();
  if (type == 'D' || type == 'T') {
    tarq::dbf::DateTime t;
    if (!s.empty()) {
      std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d.%d", &t.date.year, &t.date.month, &t.date.day,
                  &t.hour, &t.minute, &t.second, &t.millisecond);
    }
    if (type == 'D') return t.date;
    return t;
  }
  return tarq::text::Utf8ToCp1252(s);
}

int Run(const char* description_path, const char* table_path) {
  std::ifstream in(description_path);
  if (!in) {
    std::cerr << "dbfwrite: cannot read " << description_path << "\n";
    return 1;
  }
  const json d = json::parse(in);
  tarq::dbf::TableSpec spec;
  spec.format = d.value("format", "vfp") == "dbase3" ? tarq::dbf::Format::kDBase3
                                                     : tarq::dbf::Format::kVisualFoxPro;
  spec.code_page_mark = static_cast<std::uint8_t>(d.value("codepage", 3));
  for (const auto& f : d.at("fields")) {
    spec.fields.push_back({f.at("name").get<std::string>(), f.at("type").get<std::string>().at(0),
                           f.value("length", 0), f.value("decimals", 0),
                           f.value("nullable", false)});
  }
  for (const auto& i : d.value("indexes", json::array())) {
    spec.index_tags.push_back({i.at("tag").get<std::string>(), i.at("key").get<std::string>()});
  }
  auto writer = tarq::dbf::TableWriter::Create(table_path, spec);
  if (!writer) {
    std::cerr << "dbfwrite: " << writer.error().text() << "\n";
    return 1;
  }
  for (const auto& r : d.value("records", json::array())) {
    const json& values = r.is_object() ? r.at("values") : r;
    std::vector<Value> row;
    for (std::size_t i = 0; i < values.size() && i < spec.fields.size(); ++i) {
      row.push_back(ToValue(values[i], spec.fields[i].type));
    }
    const bool deleted = r.is_object() && r.value("deleted", false);
    if (auto err = writer->AppendRecord(row, deleted)) {
      std::cerr << "dbfwrite: " << err->text() << "\n";
      return 1;
    }
  }
  if (auto err = writer->Close()) {
    std::cerr << "dbfwrite: " << err->text() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dbfwrite DESCRIPTION.json TABLE.dbf\n";
    return 2;
  }
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "dbfwrite: bad description: " << e.what() << "\n";
    return 1;
  }
}
