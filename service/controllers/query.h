// Reading the first row of a statement through a scan function of the caller, with "no row"
// told apart from other failures as the database layer's QueryRow does.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/db.h"

namespace tarq::controllers {

// A connection for one operation; a failed connection shows as the first query's failure.
inline utils::DB Connect() { return utils::OpenDB(utils::Config{}).first; }

template <class ScanFn>
MaybeError QueryFirst(utils::DB& db, std::string_view sql, std::vector<std::string> params,
                      ScanFn&& scan) {
  auto rows = db.Query(sql, std::move(params));
  if (!rows) return rows.error();
  if (!rows->Next()) {
    if (auto err = rows->Err()) return err;
    return Error(std::string(utils::kNoRowsText));
  }
  return scan(*rows);
}

}  // namespace tarq::controllers
