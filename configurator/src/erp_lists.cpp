// Filling the company, branch and user lists from the ERP's tables.
#include "erp_lists.h"

#include <iostream>

#include "erp_table.h"
#include "field_text.h"

namespace tarq::config {
namespace {

namespace fs = std::filesystem;

// Turns rows of the ERP's tables into "option" elements for three dependent lists: the ERP
// directory decides the companies, and the chosen company's folder decides the branches and users.
// AppendTableOptions does the reading for all three, finding the file through TablePath, and each
// caller sends the problem it returns either to the window or to the console. The change functions
// start each list from the placeholder, while FillStoredChoices leaves it out and marks the saved
// choices. The HTML is kept in Body::lists as well as in the controls.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Option(std::string_view value, std::string_view text, bool selected) {
  // Both texts come from table data and are escaped, so a quote or "<" in a name cannot break the
  // markup. Value "2" with text "Centro", selected, gives <option value="2"
  // selected>Centro</option>.
  std::string html = "<option value=\"" + EscapeHtml(value) + "\"";
  if (selected) html += " selected";
  html += ">" + EscapeHtml(text) + "</option>";
  return html;
}

// Shows under the ERP directory's field why it lists no companies, or nothing.
void ShowDirProblem(Body& b, const MaybeError& problem) {
  // Clearing first means that a call without a problem also removes the notice of an earlier one.
  b.ui.RemoveChildren(*b.avisoDir, b.em);
  if (problem) b.ui.AppendChild(*b.avisoDir, b.ui.MakeParagraph(problem->text()));
}

// The branch and user tables' problems go to the console only: their lists simply stay empty.
void LogProblem(const MaybeError& problem) {
  if (problem) std::cerr << "TarqConfig: " << problem->text() << "\n";
}

// Empties the list and gives it the options in `html`.
void Replace(Body& b, Element& list, const std::string& html) {
  b.ui.RemoveChildren(list, b.em);
  b.ui.AppendHtml(list, html, b.em);
}

}  // namespace

std::string_view PlaceholderOption() {
  // Built on the first call and kept for the life of the program, so the returned view stays
  // valid.
  static const std::string kPlaceholder = Option("", "Seleccione una Opción...", false);
  return kPlaceholder;
}

fs::path TablePath(std::string_view folder, std::string_view file_name) {
  const fs::path base(std::u8string(folder.begin(), folder.end()));  // UTF-8 text
  fs::path exact = base / file_name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  // On a file system that tells case apart, the table may be stored in other letter case than the
  // name asked for. EqualFold folds A to Z only, and the first match in directory order wins.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualFold(it->path().filename().string(), file_name)) return it->path();
  }
  // With no match, the exact path goes back, so the caller's own read fails and its existence test
  // can tell why.
  return exact;
}

MaybeError AppendTableOptions(std::string& html, std::string_view folder,
                              std::string_view file_name, std::size_t value_field,
                              std::size_t text_field, const std::string* chosen) {
  if (folder.empty()) return std::nullopt;  // never read tables at the file system's root
  const fs::path table = TablePath(folder, file_name);
  auto rows = ReadLiveRows(table, value_field, text_field);
  if (!rows) {
    std::error_code ec;
    const std::string where = std::string(file_name) + " en " + std::string(folder);
    // Looked at only after the read has failed, to tell a missing table from an unreadable one. In
    // both cases html is left as it was, since options are added after a complete read.
    if (!fs::exists(table, ec)) return Error("No se encontró " + where);
    return Error("No se pudo leer " + where + ": " + rows.error().text());
  }
  for (const RawRow& row : rows->rows) {
    std::string value = FieldText(row.value, rows->code_page);
    // A choice saved when every table was read as Windows-1252 still marks its option; the
    // next save stores the value as read now.
    const bool selected =
        chosen != nullptr && (value == *chosen || FieldText(row.value) == *chosen);
    html += Option(value, FieldText(row.text, rows->code_page), selected);
  }
  return std::nullopt;
}

void onChangeDirTarq(Body& b) {
  std::string dir = b.ui.Value(b.ById("dirTARQ"));
  // The directory is shown in the disabled field, and the company list below is read from that
  // field's value.
  b.ui.SetAttribute(*b.tbDir, "value", dir);

  b.lists.htmlEmpresas = PlaceholderOption();
  // Companies take their value from field 1 and their text from field 0; branches and users do it
  // the other way round.
  ShowDirProblem(
      b, AppendTableOptions(b.lists.htmlEmpresas, b.ui.Value(*b.tbDir), kEmpresasTable, 1, 0));
  Replace(b, *b.selectEmp, b.lists.htmlEmpresas);

  // The company chosen before no longer applies, so both dependent lists fall back to the
  // placeholder until another is picked.
  b.lists.htmlSucursales = PlaceholderOption();
  Replace(b, *b.selectSuc, b.lists.htmlSucursales);
  b.lists.htmlUsuarios = PlaceholderOption();
  Replace(b, *b.selectUsr, b.lists.htmlUsuarios);
}

void onChangeLstEmpresa(Body& b) {
  // A company's option value is its folder. The placeholder's is empty, so AppendTableOptions
  // returns at once and both lists end up with the placeholder alone.
  std::string company = b.ui.Value(*b.selectEmp);

  b.lists.htmlSucursales = PlaceholderOption();
  LogProblem(AppendTableOptions(b.lists.htmlSucursales, company, kAlmacenTable, 0, 1));
  Replace(b, *b.selectSuc, b.lists.htmlSucursales);

  b.lists.htmlUsuarios = PlaceholderOption();
  LogProblem(AppendTableOptions(b.lists.htmlUsuarios, company, kUsuariosTable, 0, 1));
  Replace(b, *b.selectUsr, b.lists.htmlUsuarios);
}

// Works from the stored record instead of the controls, so branches and users are read from the
// saved company folder even when no company option matches it.
void FillStoredChoices(Body& b, const Tarq& stored) {
  b.lists.htmlEmpresas.clear();
  ShowDirProblem(b, AppendTableOptions(b.lists.htmlEmpresas, stored.TarqDir, kEmpresasTable, 1, 0,
                                       &stored.EmpresaDir));
  // Appends without emptying the list first, so it counts on the controls being empty; a second
  // call would double the options.
  b.ui.AppendHtml(*b.selectEmp, b.lists.htmlEmpresas, b.em);

  b.lists.htmlSucursales.clear();
  LogProblem(AppendTableOptions(b.lists.htmlSucursales, stored.EmpresaDir, kAlmacenTable, 0, 1,
                                &stored.Sucursal));
  b.ui.AppendHtml(*b.selectSuc, b.lists.htmlSucursales, b.em);

  b.lists.htmlUsuarios.clear();
  LogProblem(AppendTableOptions(b.lists.htmlUsuarios, stored.EmpresaDir, kUsuariosTable, 0, 1,
                                &stored.UserTarq));
  b.ui.AppendHtml(*b.selectUsr, b.lists.htmlUsuarios, b.em);
}

}  // namespace tarq::config
