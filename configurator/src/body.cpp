// The window's layout, its handlers, and the filling of its controls at start-up. The local
// address (obtenerIP) is local_address.cpp (Linux) and local_address_win32.cpp (Windows).
#include "body.h"

#include "erp_lists.h"
#include "kiosks_section.h"
#include "mail_sign_in.h"
#include "mail_test.h"
#include "save.h"
#include "service_control.h"
#include "tarq/settings.h"

namespace tarq::config {
namespace {

constexpr std::string_view kUrlFragment =
    "<p>URL:</p>"
    "<input type=\"text\" id=\"dirIP\" style=\"width: 105px;\" disabled>"
    "&nbsp;:&nbsp;"
    "<input type=\"text\" id=\"dirPort\" style=\"width: 50px;\">";

constexpr std::string_view kChooserFragment =
    "<br>"
    "<button class=\"btn btn-default\" style=\"position: absolute; top: 157px; font-size: "
    "12px;\">Seleccionar Directorio TARQ</button>"
    "<input type=\"file\" id=\"dirTARQ\" nwdirectory style=\"position: absolute; top: 157px; "
    "left: -200px; font-size: 22px; opacity: 0;\">";

struct Builder {
  Ui& ui;

  Element& Add(Element& parent, std::unique_ptr<Element> child) {
    return ui.AppendChild(parent, std::move(child));
  }
  void Br(Element& parent, int count = 1) {
    for (int i = 0; i < count; ++i) Add(parent, ui.MakeElement("br"));
  }
  void Para(Element& parent, std::string_view text) { Add(parent, ui.MakeParagraph(text)); }
  Element& Div(Element& parent, std::string_view cls) {
    auto div = ui.MakeElement("div");
    if (!cls.empty()) ui.AddClass(*div, cls);
    return Add(parent, std::move(div));
  }
  Element& Input(Element& parent, std::string_view type, std::string_view style) {
    auto in = ui.MakeInput(type);
    ui.SetAttribute(*in, "style", style);
    return Add(parent, std::move(in));
  }
  Element& List(Element& parent) {
    auto list = ui.MakeElement("select");
    ui.SetAttribute(*list, "style", "width: 250px");
    Element& added = Add(parent, std::move(list));
    ElementMap none;
    ui.AppendHtml(added, PlaceholderOption(), none);
    return added;
  }
  Element& Column(Element& parent, std::string_view title, Element*& panel_body) {
    Element& col = Div(parent, "col-sm-6");
    Panel panel = ui.MakePanel(title);
    panel_body = panel.body;
    Add(col, std::move(panel.panel));
    return col;
  }
};

}  // namespace

Body::Body(Ui& u) : ui(u) {}
Body::~Body() = default;

std::unique_ptr<Body> BuildBody(Ui& ui) {
  auto body = std::make_unique<Body>(ui);
  Body& b = *body;
  Builder make{ui};

  b.root = ui.MakeElement("div");
  ui.AddClass(*b.root, "container-fluid");

  // Left column: the service's address, the ERP directory and the three lists.
  Element* left = nullptr;
  make.Column(*b.root, "Configuración", left);
  Element& url = make.Div(*left, "");
  ui.AppendHtml(url, kUrlFragment, b.em);
  ui.SetAttribute(b.ById("dirIP"), "value", obtenerIP());
  make.Br(*left);
  make.Para(*left, "Directorio TARQ:");
  make.Br(*left);
  Element& chooser = make.Div(*left, "");
  ui.AppendHtml(chooser, kChooserFragment, b.em);
  b.tbDir = &make.Input(*left, "text", "width: 250px");
  ui.SetAttribute(*b.tbDir, "disabled", "true");
  b.avisoDir = &make.Div(*left, "text-danger");
  make.Br(*left, 2);
  make.Para(*left, "Seleccione Empresa:");
  b.selectEmp = &make.List(*left);
  make.Br(*left, 2);
  make.Para(*left, "Seleccione una Sucursal:");
  b.selectSuc = &make.List(*left);
  make.Br(*left, 2);
  make.Para(*left, "Usuario TARQ:");
  b.selectUsr = &make.List(*left);
  make.Br(*left, 3);

  // Right column: the SMTP account.
  Element* right = nullptr;
  Element& right_column = make.Column(*b.root, "Configurar Correo", right);
  make.Para(*right, "Servidor:");
  b.tbHost = &make.Input(*right, "text", "width: 250px");
  make.Br(*right, 2);
  make.Para(*right, "Correo:");
  b.tbUserMail = &make.Input(*right, "text", "width: 250px");
  make.Br(*right, 2);
  make.Para(*right, "Pass:");
  b.tbPass = &make.Input(*right, "password", "width: 250px");
  make.Br(*right, 2);
  BuildMailSignIn(b, *right);
  make.Br(*right);
  make.Para(*right, "Puerto:");
  b.tbPortMail = &make.Input(*right, "text", "width: 250px");
  make.Br(*right, 2);
  make.Para(*right, "Enviar un correo de prueba a:");
  b.tbTestMail = &make.Input(*right, "text", "width: 250px");
  make.Br(*right, 2);
  b.btnTestMail = &make.Add(*right, ui.MakeButton("Probar correo", "btn-default"));
  b.correoEstado = &make.Div(*right, "");
  b.bandeja = &make.Div(*right, "");
  make.Br(*right);
  BuildKioscosSection(b, right_column);

  make.Div(*b.root, "clearfix");

  // The buttons and the status box.
  Element& actions = make.Div(*b.root, "");
  b.btnSubmit = &make.Add(make.Div(actions, "col-sm-4"), ui.MakeButton("Guardar", "btn-primary"));
  b.btnRun = &make.Add(make.Div(actions, "col-sm-4"), ui.MakeButton("Iniciar", "btn-default"));
  b.btnStop = &make.Add(make.Div(actions, "col-sm-4"), ui.MakeButton("Detener", "btn-default"));
  b.estado = &make.Div(actions, "");

  ui.Bind(b.ById("dirTARQ"), "onchange", [&b] { onChangeDirTarq(b); });
  ui.Bind(*b.selectEmp, "onchange", [&b] { onChangeLstEmpresa(b); });
  ui.Bind(*b.btnSubmit, "onclick", [&b] { btnTestClick(b); });
  ui.Bind(*b.btnRun, "onclick", [&b] { btnRunClick(b); });
  ui.Bind(*b.btnStop, "onclick", [&b] { btnStopClick(b); });
  ui.Bind(*b.btnTestMail, "onclick", [&b] {
    btnProbarCorreoClick(b);
    RefreshBandeja(b);
  });
  return body;
}

Expected<std::unique_ptr<Body>> newBody(Ui& ui, WindowServices* window) {
  std::unique_ptr<Body> body = BuildBody(ui);
  Body& b = *body;
  b.window = window;
  RefreshEstado(b);
  RefreshBandeja(b);

  auto stored = ReadConfigFile(std::string(kConfigFileName), settings::PasswordKey());
  if (!stored) return stored.error();

  const Tarq& t = stored->tarq;
  ui.SetAttribute(b.ById("dirPort"), "value", t.Puerto);
  ui.SetAttribute(*b.tbDir, "value", t.TarqDir);
  ui.SetAttribute(*b.tbHost, "value", t.Smtp.Host);
  ui.SetAttribute(*b.tbUserMail, "value", t.Smtp.User);
  ui.SetAttribute(*b.tbPortMail, "value", std::to_string(t.Smtp.Port));
  ui.SetAttribute(*b.tbPass, "value", stored->clear_password);
  ShowMailSignIn(b, t.Smtp.OAuth);
  ShowSignInAgain(b);
  b.kioscos = t.Kioscos;
  ShowKioscos(b);
  FillStoredChoices(b, t);
  return body;
}

}  // namespace tarq::config
