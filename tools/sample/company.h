// Writes one company's folder of ERP tables (cia, clientes, succli, arts, codigos, docum,
// movim, Almacen.DBF, Usuarios.DBF) from the sample's data, with the structural indexes of the
// tables the kiosk looks records up in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog.h"
#include "tarq/error.h"

namespace tarq::sample {

struct Scale {
  std::uint64_t notes = 0;      // 0: the company's own number of made-up notes
  std::uint64_t customers = 0;  // made-up customers beyond the fixed ones
  std::uint64_t articles = 0;   // made-up articles beyond the fixed ones
};

struct WrittenNote {  // a showcase note as the summary lists it
  std::string folio, caso;
};

struct WriteResult {
  std::uint64_t notes = 0, items = 0;
  std::vector<WrittenNote> showcase;
};

Expected<WriteResult> WriteCompany(const std::filesystem::path& folder, const Company& company,
                                   const Scale& scale, bool show_progress);

}  // namespace tarq::sample
