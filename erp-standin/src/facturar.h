// The ERP's "facturarnota": checks the posted note against the company's tables, issues the
// invoice (CFDI XML and PDF) and marks the note invoiced. A refusal is an error whose text is
// the Spanish description the kiosk shows.
#pragma once

#include <filesystem>
#include <string>

#include "invoice.h"
#include "tarq/error.h"

namespace tarq::standin {

// The answer: {"Name":..., "PDF": Base64, "XML": Base64}.
Expected<std::string> FacturarNota(const std::filesystem::path& company_dir,
                                   const std::string& request_json, CfdiNaming naming);

}  // namespace tarq::standin
