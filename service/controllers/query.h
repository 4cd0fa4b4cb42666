// Reading the first row of a statement through a scan function of the caller, with "no row"
// told apart from other failures as the database layer's QueryRow does.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.h"
#include "tarq/http/context.h"
#include "tarq/json_writer.h"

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

// Answers a failed single-row read: 404 with `not_found` when there was no row, else 500 with
// the database's text.
inline void AnswerReadFailure(http::Context& c, const Error& err, const char* not_found) {
  if (utils::IsNoRows(err)) {
    c.JSON(404, JsonObject1("msg", not_found));
  } else {
    c.JSON(500, JsonObject1("msg", err.text()));
  }
}

}  // namespace tarq::controllers
