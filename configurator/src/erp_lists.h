// The company, branch and user lists, filled from the ERP's own tables: "Empresas.DBF" in
// the ERP directory, "Almacen.DBF" and "Usuarios.DBF" in the chosen company's directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "body.h"

namespace tarq::config {

inline constexpr std::string_view kEmpresasTable = "Empresas.DBF";
inline constexpr std::string_view kAlmacenTable = "Almacen.DBF";
inline constexpr std::string_view kUsuariosTable = "Usuarios.DBF";

// The list's first option: value "", text "Seleccione una Opción...".
std::string_view PlaceholderOption();

// The table file in `folder`, whatever the letter case of its name on disk.
std::filesystem::path TablePath(std::string_view folder, std::string_view file_name);

// Appends to `html` one option per live row of the table (value and text fields named by
// position); an option whose value equals `chosen` (when given) is marked "selected". A table
// that is missing or cannot be read adds nothing and gives the reason ("No se encontró
// Empresas.DBF en <folder>"). An empty folder reads no table and gives no reason.
MaybeError AppendTableOptions(std::string& html, std::string_view folder,
                              std::string_view file_name, std::size_t value_field,
                              std::size_t text_field, const std::string* chosen = nullptr);

// "onchange" of the directory chooser: shows the chosen folder and lists its companies (or,
// under the folder, why there are none to list); the branch and user lists go back to their
// placeholder option.
void onChangeDirTarq(Body& b);

// "onchange" of the company list: lists the chosen company's branches and users.
void onChangeLstEmpresa(Body& b);

// At start-up: the lists from the stored folders, with the stored choices marked; a stored ERP
// directory without a readable company table is said so under the folder.
void FillStoredChoices(Body& b, const Tarq& stored);

}  // namespace tarq::config
