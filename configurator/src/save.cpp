// The save: the window's values into config.json, the company's directory prepared, the service
// stopped and started around it; refused while the service could not run on the values. The file
// operations are copy_file.cpp (Linux) and copy_file_win32.cpp (Windows).
#include "save.h"

#include <filesystem>
#include <iostream>

#include "tarq/platform/protected_secret.h"

#include "mail_sign_in.h"
#include "service_control.h"
#include "tarq/config_rules.h"
#include "tarq/platform/registry.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"

namespace tarq::config {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string JoinPath(const std::string& folder, std::string_view name) {
  return folder + kSeparator + std::string(name);
}

// Appends a text after the state paragraph of the status box.
void AppendStatus(Body& b, std::string_view html) { b.ui.AppendHtml(*b.estado, html, b.em); }

}  // namespace

Tarq TarqFromWindow(const Body& b) {
  Ui& ui = b.ui;
  Tarq t;
  t.Smtp.Pass = ProtectPassword(ui.Value(*b.tbPass), settings::PasswordKey());
  t.Smtp.Host = ui.Value(*b.tbHost);
  t.Smtp.User = ui.Value(*b.tbUserMail);
  t.Smtp.Port = ParsePort(ui.Value(*b.tbPortMail));
  t.Puerto = ui.Value(b.ById("dirPort"));
  t.TarqDir = ui.Value(*b.tbDir);
  t.EmpresaDir = ui.Value(*b.selectEmp);
  t.Sucursal = ui.Value(*b.selectSuc);
  t.UserTarq = ui.Value(*b.selectUsr);
  t.Kioscos = b.kioscos;
  return t;
}

std::optional<std::string> SaveRefusal(const Tarq& t) {
  auto problem = config_rules::FindProblem({t.Puerto, t.EmpresaDir, std::string_view(t.Smtp.Pass)},
                                           settings::PasswordKey());
  if (!problem) return std::nullopt;
  if (problem->key == "dirempresa") return "seleccione una empresa";  // the list, in the window
  return std::move(problem->text);
}

void btnTestClick(Body& b) {
  // A configuration the service would refuse (no company, a port it cannot listen on) is not
  // saved: nothing is stopped or written.
  Tarq t = TarqFromWindow(b);
  if (auto refusal = SaveRefusal(t)) {
    RefreshEstado(b);
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se guardó: " + *refusal + "."));
    return;
  }

  // A new sign-in's refresh token is stored protected beside config.json, which names it.
  std::error_code here_ec;
  const std::string folder = std::filesystem::current_path(here_ec).string();
  std::vector<std::string> made;
  auto account = SavedAccount(b, folder, made);
  if (!account) {
    RefreshEstado(b);
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se guardó: " + account.error().text() + "."));
    return;
  }
  t.Smtp.OAuth = *account;

  PararServicio(b);

  MaybeError written = WriteConfigFile(std::string(kConfigFileName), EncodeTarq(t));
  if (written) {
    for (const std::string& stored : made) platform::ForgetSecret(stored, folder);
  } else {
    AccountSaved(b, t.Smtp.OAuth, folder);
  }

  auto install = platform::registry::GetString(platform::registry::Hive::kCurrentUser,
                                               "Software\\Tarq\\TARQAPI", "InstallPath");
  if (!install) {
    std::string why = written ? "no se pudo escribir config.json (" + written->text() + ")"
                              : "config.json se guardó";
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se pudo leer InstallPath del registro (" +
                                                install.error().text() + "); " + why +
                                                "; el servicio quedó detenido: pulse Iniciar."));
    return;
  }

  // The company's directory gets the ERP's PDF library and a work folder. With no company
  // chosen there is no directory to put them in.
  std::vector<std::string> warnings;
  if (!t.EmpresaDir.empty()) {
    // An install folder without the library has nothing to copy: that is no failure.
    const std::string library = JoinPath(JoinPath(*install, "libxslt"), "xfrxlib.fll");
    std::error_code looked;
    const auto found =
        std::filesystem::symlink_status(std::u8string(library.begin(), library.end()), looked);
    if (found.type() != std::filesystem::file_type::not_found) {
      if (auto err = CopyFile(library, JoinPath(t.EmpresaDir, "xfrxlib.fll")))
        warnings.push_back("no se copió xfrxlib.fll: " + err->text());
    }
    std::string temp = JoinPath(t.EmpresaDir, "temp") + kSeparator;
    if (auto err = MakeFolder(temp)) warnings.push_back("no se creó la carpeta " + err->text());
  }

  CorrerServicio(b);

  if (written) {
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("No se guardó config.json: " + written->text()));
  } else {
    AppendStatus(b, "&nbsp;&nbsp;Guardado");
  }
  for (const std::string& w : warnings) {
    std::cerr << "TarqConfig: " << w << "\n";
    AppendStatus(b, "&nbsp;&nbsp;" + EscapeHtml("(aviso: " + w + ")"));
  }
}

}  // namespace tarq::config
