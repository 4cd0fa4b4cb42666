// The invoice request: posted by the kiosk and handed to the ERP's automation server.
#pragma once

#include <string>

#include "models/cliente.h"
#include "models/nota.h"

namespace tarq::models {

struct NotaData {
  static constexpr const char* kName = "NotaData";
  models::Cliente Cliente;
  models::Nota Nota;
  std::string Usertarq;

  template <class V>
  void Fields(V& v) {
    v("Cliente", Cliente);
    v("Nota", Nota);
    v("usertarq", Usertarq);
  }
};

// The ERP's answer: the invoice's base name and its PDF and XML in Base64.
struct Files {
  static constexpr const char* kName = "Files";
  std::string Name;
  std::string Pdf;
  std::string Xml;

  template <class V>
  void Fields(V& v) {
    v("Name", Name);
    v("PDF", Pdf);
    v("XML", Xml);
  }
};

}  // namespace tarq::models
