// The configurator's window: the record of its controls, the building of the element tree
// with its handlers, and the filling of the controls from "config.json".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config_file.h"
#include "tarq/error.h"
#include "ui/ui.h"

namespace tarq::config {

class WindowServices;
struct MailSignIn;

// The option lists of the three lists as the last fill built them (HTML of "option" elements).
struct OptionLists {
  std::string htmlEmpresas;
  std::string htmlSucursales;
  std::string htmlUsuarios;
};

struct Body {
  explicit Body(Ui& ui);
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body();

  Ui& ui;
  std::unique_ptr<Element> root;    // "div.container-fluid"; everything hangs below it
  Element* btnSubmit = nullptr;     // "Guardar"
  Element* btnRun = nullptr;        // "Iniciar"
  Element* btnStop = nullptr;       // "Detener"
  Element* tbUserMail = nullptr;    // SMTP account
  Element* tbPass = nullptr;        // SMTP password, in the clear, shown masked
  Element* tbPortMail = nullptr;    // SMTP port
  Element* tbDir = nullptr;         // the ERP directory (disabled)
  Element* avisoDir = nullptr;      // under tbDir: why the directory lists no companies
  Element* tbHost = nullptr;        // SMTP server
  Element* tbTestMail = nullptr;    // where "Probar correo" sends its test mail
  Element* btnTestMail = nullptr;   // "Probar correo"
  Element* correoEstado = nullptr;  // the outcome of "Probar correo"
  Element* bandeja = nullptr;       // the service's mails waiting in its outbox
  Element* btnMicrosoft = nullptr;  // "Iniciar sesión con Microsoft"
  Element* btnGoogle = nullptr;     // "Iniciar sesión con Google"
  Element* sesionCorreo = nullptr;  // the account's sign-in (mail_sign_in.h)
  Element* selectEmp = nullptr;     // companies
  Element* selectSuc = nullptr;     // branches
  Element* selectUsr = nullptr;     // ERP users
  Element* estado = nullptr;        // status box
  ElementMap em;                    // "dirIP", "dirPort", "dirTARQ", ...
  OptionLists lists;

  // The "Kioscos" section (kiosks_section.h).
  Element* tbKiosco = nullptr;       // name of a kiosk to enroll
  Element* btnAltaKiosco = nullptr;  // "Dar de alta un kiosco"
  Element* enlaceKiosco = nullptr;   // the new kiosk's link, shown once
  Element* listaKioscos = nullptr;   // the kiosks, each with "Dar de baja"
  std::vector<Kiosco> kioscos;       // the kiosks as "Guardar" writes them

  // The mail account's OAuth sign-in (mail_sign_in.h), and what it needs of the window: work
  // on another thread, the browser, a loopback redirect. None: signing in is not offered.
  WindowServices* window = nullptr;
  std::unique_ptr<MailSignIn> signIn;

  // The control of a fragment's id ("dirIP", "dirPort", "dirTARQ").
  Element& ById(const std::string& id) const { return *em.at(id); }
};

// Builds the whole tree and binds the handlers (no filling).
std::unique_ptr<Body> BuildBody(Ui& ui);

// Builds the window and fills it (`window` as for Body::window): the status box, then the stored
// settings read from "config.json" in the working directory, then the three lists. Fails, with no
// window, when "config.json" is missing or not valid or its password is not valid Base64.
Expected<std::unique_ptr<Body>> newBody(Ui& ui, WindowServices* window = nullptr);

// The last non-loopback IPv4 interface address, "" when there is none.
std::string obtenerIP();

}  // namespace tarq::config
