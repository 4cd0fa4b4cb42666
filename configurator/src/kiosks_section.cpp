// The "Kioscos" section of the window and its two handlers.
#include "kiosks_section.h"

#include <algorithm>

#include "tarq/strings.h"

namespace tarq::config {
namespace {

void Message(Body& b, std::string_view text, std::string_view cls = "text-danger") {
  b.ui.RemoveChildren(*b.enlaceKiosco, b.em);
  auto p = b.ui.MakeParagraph(text);
  b.ui.AddClass(*p, cls);
  b.ui.AppendChild(*b.enlaceKiosco, std::move(p));
}

// The new kiosk's link, shown this once: the secret is kept nowhere else.
void ShowLink(Body& b, const std::string& nombre, const std::string& link) {
  b.ui.RemoveChildren(*b.enlaceKiosco, b.em);
  const std::string html =
      "<p>Enlace de alta de <strong>" + EscapeHtml(nombre) +
      "</strong>. Ábralo una vez en el navegador del kiosco (o lea el código QR con él). "
      "No se volverá a mostrar; funciona después de pulsar Guardar.</p>"
      "<div class=\"input-group\"><input type=\"text\" class=\"form-control tq-enlace\" "
      "readonly value=\"" +
      EscapeHtml(link) +
      "\"><span class=\"input-group-btn\"><button type=\"button\" class=\"btn btn-default\" "
      "data-tq-copiar>Copiar</button></span></div>"
      "<div class=\"tq-qr\" data-tq-qr=\"" +
      EscapeHtml(link) + "\"></div>";
  b.ui.AppendHtml(*b.enlaceKiosco, html, b.em);
}

}  // namespace

void BuildKioscosSection(Body& b, Element& parent) {
  Ui& ui = b.ui;
  Panel panel = ui.MakePanel("Kioscos");
  Element& body = *panel.body;
  ui.AppendChild(parent, std::move(panel.panel));

  ui.AppendChild(body, ui.MakeParagraph("Nombre del kiosco:"));
  b.tbKiosco = &ui.AppendChild(body, ui.MakeInput("text"));
  ui.SetAttribute(*b.tbKiosco, "style", "width: 250px");
  ui.SetAttribute(*b.tbKiosco, "placeholder", "Caja 1");
  ui.AppendChild(body, ui.MakeElement("br"));
  ui.AppendChild(body, ui.MakeElement("br"));
  b.btnAltaKiosco = &ui.AppendChild(body, ui.MakeButton("Dar de alta un kiosco", "btn-default"));
  b.enlaceKiosco = &ui.AppendChild(body, ui.MakeElement("div"));
  ui.AddClass(*b.enlaceKiosco, "tq-alta");
  b.listaKioscos = &ui.AppendChild(body, ui.MakeElement("div"));
  ui.AddClass(*b.listaKioscos, "tq-kioscos");
  ui.Bind(*b.btnAltaKiosco, "onclick", [&b] { onAltaKiosco(b); });
  ShowKioscos(b);
}

void ShowKioscos(Body& b) {
  Ui& ui = b.ui;
  ui.RemoveChildren(*b.listaKioscos, b.em);
  if (b.kioscos.empty()) {
    ui.AppendChild(*b.listaKioscos, ui.MakeParagraph("Ningún kiosco dado de alta."));
    return;
  }
  for (const Kiosco& k : b.kioscos) {
    Element& row = ui.AppendChild(*b.listaKioscos, ui.MakeElement("div"));
    ui.AddClass(row, "tq-kiosco");
    auto text = ui.MakeParagraph(k.Nombre + " \u2014 alta: " + k.Fecha);
    ui.AppendChild(row, std::move(text));
    Element& baja = ui.AppendChild(row, ui.MakeButton("Dar de baja", "btn-default"));
    ui.AddClass(baja, "btn-xs");
    ui.Bind(baja, "onclick", [&b, sal = k.Sal] { onBajaKiosco(b, sal); });
  }
}

void onAltaKiosco(Body& b) {
  const std::string typed = b.ui.Value(*b.tbKiosco);
  const std::string nombre(TrimSpace(typed));
  if (nombre.empty()) {
    Message(b, "Escriba el nombre del kiosco (por ejemplo, Caja 1).");
    return;
  }
  const bool taken = std::any_of(b.kioscos.begin(), b.kioscos.end(),
                                 [&](const Kiosco& k) { return k.Nombre == nombre; });
  if (taken) {
    Message(b, "Ya hay un kiosco llamado " + nombre + ": elija otro nombre.");
    return;
  }
  auto made = MakeKiosco(nombre, Today());
  if (!made) {
    Message(b, "No se pudo crear la clave del kiosco: " + made.error().text());
    return;
  }
  b.kioscos.push_back(made->kiosco);
  b.ui.SetAttribute(*b.tbKiosco, "value", "");
  ShowKioscos(b);
  ShowLink(
      b, nombre,
      EnrollmentLink(b.ui.Value(b.ById("dirIP")), b.ui.Value(b.ById("dirPort")), made->secret));
}

void onBajaKiosco(Body& b, const std::string& sal) {
  auto it = std::find_if(b.kioscos.begin(), b.kioscos.end(),
                         [&](const Kiosco& k) { return k.Sal == sal; });
  if (it == b.kioscos.end()) return;  // from an older rendering: gone already
  const std::string nombre = it->Nombre;
  b.kioscos.erase(it);
  ShowKioscos(b);
  Message(b, nombre + " queda dado de baja al pulsar Guardar.", "text-warning");
}

}  // namespace tarq::config
