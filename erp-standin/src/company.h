// The company's ERP tables as the stand-in reads them: the note (docum), its items (movim),
// the articles (arts) and the company's record (cia). Texts come back trimmed and in UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::standin {

struct StoredNote {
  std::string tipodoc, numdoc, numcli;
  double importe = 0;
  int status = 0;
  std::uint32_t record = 0;  // its record number in docum
};

struct StoredItem {
  std::string numart, unidad, descrip;
  double cant = 0, precio = 0, pjedesc = 0, impuesto1 = 0;
  bool excento = false;
};

struct CompanyRecord {
  std::string rfc, nombre, cp, regimen;
};

// The table file `name` (".dbf" added) in the folder, whatever the letter case on disk.
std::filesystem::path TablePath(const std::filesystem::path& folder, const std::string& name);

// The note with this number (as posted, unpadded): the sales note when there is one, else the
// first other document with that number; nothing when there is none.
Expected<std::optional<StoredNote>> FindNote(const std::filesystem::path& folder,
                                             const std::string& numdoc);
Expected<std::vector<StoredItem>> ReadItems(const std::filesystem::path& folder,
                                            const StoredNote& note);
Expected<CompanyRecord> ReadCompany(const std::filesystem::path& folder);

// Windows-1252 bytes (the ERP's tables) as UTF-8, and back (characters outside it as "?").
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view text);

// The note key's number part: the number right-aligned in 10 characters (longer ones as is).
std::string PadNumdoc(const std::string& numdoc);

}  // namespace tarq::standin
