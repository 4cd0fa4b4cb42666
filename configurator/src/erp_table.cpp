// The ERP's system tables through the DBF reader library.
#include "erp_table.h"

#include <algorithm>

#include "tarq/dbf/table.h"

namespace tarq::config {

Expected<RawRows> ReadLiveRows(const std::filesystem::path& table, std::size_t value_field,
                               std::size_t text_field) {
  auto opened = dbf::Table::Open(table);
  if (!opened) return opened.error();
  const dbf::Table& t = *opened;
  const auto& fields = t.fields();
  if (std::max(value_field, text_field) >= fields.size())
    return Error(table.string() + ": the table has " + std::to_string(fields.size()) +
                 " fields, fewer than expected");
  RawRows rows{t.code_page(), {}};
  for (std::uint32_t i = 0; i < t.record_count(); ++i) {
    dbf::Record r = t.record(i);
    if (r.deleted()) continue;
    rows.rows.push_back(
        {std::string(r.Raw(fields[value_field])), std::string(r.Raw(fields[text_field]))});
  }
  return rows;
}

}  // namespace tarq::config
