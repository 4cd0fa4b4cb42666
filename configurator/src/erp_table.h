// Reading the live rows of one of the ERP's system tables (Empresas, Almacen, Usuarios)
// straight from its DBF file: the stored bytes of two fields, named by their position.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::config {

struct RawRow {
  std::string value;  // the option value's field, as stored
  std::string text;   // the option text's field, as stored
};

struct RawRows {
  int code_page = 0;  // of the table's mark; 0 when it has none
  std::vector<RawRow> rows;
};

// Rows not marked deleted, in record order. A file that cannot be opened, a broken header, or
// a table with fewer fields than asked for is a failure. A file shorter than its header says
// (the ERP may be appending) gives the records that are wholly present.
Expected<RawRows> ReadLiveRows(const std::filesystem::path& table, std::size_t value_field,
                               std::size_t text_field);

}  // namespace tarq::config
