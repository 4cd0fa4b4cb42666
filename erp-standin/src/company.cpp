// Reading the company's ERP tables with the DBF reader (see company.h).
#include "company.h"

#include "tarq/text_codec.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"

namespace tarq::standin {
namespace fs = std::filesystem;
namespace {

// Notes, their items and the company record are read from the DBF tables of one folder. Each
// reader opens its tables afresh, scans them from the first record, skips deleted ones and returns
// plain structs with trimmed UTF-8 texts. Text, Number and Logical turn missing or unreadable
// fields into empty values, so only a table that does not open, or a company table without a
// record, gives an error. Keys are compared as raw padded bytes, which is why PadNumdoc comes
// before the searches.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A field the table lacks gives an empty text. The padding is trimmed before the conversion from
// Windows-1252.
std::string Text(const dbf::Record& r, std::string_view field) {
  auto raw = r.Raw(field);
  return raw ? Cp1252ToUtf8(Trim(*raw)) : "";
}

// The stored form depends on the field's type, so the same name may be text in one table and
// binary in another. A missing field, a null and unparsable digits all give 0, which callers
// cannot tell from a stored zero.
double Number(const dbf::Table& t, const dbf::Record& r, std::string_view name) {
  const dbf::Field* f = t.FindField(name);
  if (f == nullptr || r.IsNull(*f)) return 0;
  const std::string_view raw = r.Raw(*f);
  switch (f->type) {
    case 'I':
      return dbf::DecodeInteger(raw);
    case 'B':
      return dbf::DecodeDouble(raw);
    case 'Y':
      // Currency is an integer in ten-thousandths: 123456 becomes 12.3456.
      return static_cast<double>(dbf::DecodeCurrency(raw)) / 10000.0;
    default:
      return dbf::DecodeNumber(raw).value_or(0);
  }
}

bool Logical(const dbf::Record& r, std::string_view name) {
  auto raw = r.Raw(name);
  return raw && dbf::DecodeLogical(*raw).value_or(false);
}

Expected<dbf::Table> OpenTable(const fs::path& folder, const std::string& name) {
  return dbf::Table::Open(TablePath(folder, name));
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) { return text::Cp1252ToUtf8(bytes); }

std::string Utf8ToCp1252(std::string_view text) { return text::Utf8ToCp1252(text); }

// Looks through the folder ignoring case, so "arts" finds "Arts.DBF" on a case-sensitive file
// system too. If nothing matches or the folder cannot be read, the plain name is returned and
// opening it reports the error.
fs::path TablePath(const fs::path& folder, const std::string& name) {
  const std::string wanted = Lower(name + ".dbf");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (Lower(entry.path().filename().string()) == wanted) return entry.path();
  return folder / (name + ".dbf");
}

// Right-aligns to ten characters: "123" gets seven blanks in front. Longer numbers are returned
// whole, not cut.
std::string PadNumdoc(const std::string& numdoc) {
  return numdoc.size() >= 10 ? numdoc : std::string(10 - numdoc.size(), ' ') + numdoc;
}

// An error means the table could not be opened; an empty optional means that no live record has
// the number. The first match is kept until one of type "N" turns up, which replaces it and ends
// the scan. With types "C", "F", "N" the third wins; with "C", "F" the first does.
Expected<std::optional<StoredNote>> FindNote(const fs::path& folder, const std::string& numdoc) {
  auto docum = OpenTable(folder, "docum");
  if (!docum) return docum.error();
  const std::string key = PadNumdoc(numdoc);
  std::optional<StoredNote> found;
  for (std::uint32_t i = 0; i < docum->record_count(); ++i) {
    const dbf::Record r = docum->record(i);
    // The field is compared untrimmed, so a match needs the number to be stored right-aligned in
    // the same width as the key.
    if (r.deleted() || r.Raw("numdoc").value_or("") != key) continue;
    StoredNote note{Text(r, "tipodoc"),
                    Text(r, "numdoc"),
                    Text(r, "numcli"),
                    Number(*docum, r, "importe"),
                    static_cast<int>(Number(*docum, r, "status")),
                    i};
    // Worked out before the move below, after which note.tipodoc can no longer be relied on.
    const bool sales_note = note.tipodoc == "N";
    if (!found || (sales_note && found->tipodoc != "N")) found = std::move(note);
    if (sales_note) break;
  }
  return found;
}

Expected<std::vector<StoredItem>> ReadItems(const fs::path& folder, const StoredNote& note) {
  auto movim = OpenTable(folder, "movim");
  if (!movim) return movim.error();
  auto arts = OpenTable(folder, "arts");
  if (!arts) return arts.error();
  struct Article {
    std::string desc;
    bool excento;
  };
  std::unordered_map<std::string, Article> articles;
  // Articles are loaded once into a map, so the items need no scan of arts each. For a repeated
  // numart emplace keeps the first record.
  for (std::uint32_t i = 0; i < arts->record_count(); ++i) {
    const dbf::Record r = arts->record(i);
    if (!r.deleted())
      articles.emplace(std::string(r.Raw("numart").value_or("")),
                       Article{Text(r, "desc"), Logical(r, "excento")});
  }
  // The note's number was trimmed when it was read, so it is padded again to match the raw field.
  const std::string key = PadNumdoc(note.numdoc);
  std::vector<StoredItem> items;
  for (std::uint32_t i = 0; i < movim->record_count(); ++i) {
    const dbf::Record r = movim->record(i);
    if (r.deleted() || r.Raw("numdoc").value_or("") != key || Text(r, "tipodoc") != note.tipodoc)
      continue;
    StoredItem item{Text(r, "numart"),
                    Text(r, "unidad"),
                    "",
                    Number(*movim, r, "cant"),
                    Number(*movim, r, "precio"),
                    Number(*movim, r, "pjedesc"),
                    Number(*movim, r, "impuesto1"),
                    false};
    // The lookup uses the raw numart with its padding, so both tables must store it in the same
    // width. An item without an article stays in the list, with an empty description and excento
    // false.
    if (auto it = articles.find(std::string(r.Raw("numart").value_or(""))); it != articles.end()) {
      item.descrip = it->second.desc;
      item.excento = it->second.excento;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The first record that is not deleted is taken as the company; later ones are not looked at.
Expected<CompanyRecord> ReadCompany(const fs::path& folder) {
  auto cia = OpenTable(folder, "cia");
  if (!cia) return cia.error();
  for (std::uint32_t i = 0; i < cia->record_count(); ++i) {
    const dbf::Record r = cia->record(i);
    if (r.deleted()) continue;
    return CompanyRecord{Text(r, "rfccia"), Text(r, "nomcia"), Text(r, "cp"), Text(r, "regimen")};
  }
  return Error("La tabla cia no tiene registro de la empresa");
}

}  // namespace tarq::standin
