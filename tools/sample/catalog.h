// The sample's fixed data: two shops, their customers, articles, branches, users and the
// notes that show every case the kiosk meets. Texts are UTF-8 here; the writer stores them
// in Windows-1252 like the ERP.
#pragma once

#include <string>
#include <vector>

namespace tarq::sample {

struct Branch {
  std::string numclisuc, nombre, direccion, ciudad, telefono, encargado, estado, cp, calle, numext,
      colonia;
};

struct Customer {
  std::string numcli, rfc, nomcli, nomcomer, email1, email2, telefono, numext, numint, calle,
      colonia, cp, numzona, ciudad, estado, pais;
  std::vector<Branch> branches;
};

struct Article {
  std::string numart, codigo, desc, marca, unidad;
  double precio = 0;
  bool excento = false;
  std::vector<std::string> codigos;  // further codes (other barcodes) kept in codigos
};

struct Store {  // a row of Almacen.DBF
  std::string numalm, nombre;
};

struct User {  // a row of Usuarios.DBF
  std::string usuario, nombre, numuser;
};

struct Line {  // an item of a showcase note
  std::string numart;
  double cant = 1;
  double pjedesc = 0;
};

// A note written as it is, to show one case at the kiosk.
struct ShowcaseNote {
  std::string folio;
  std::string tipodoc;  // "N" for a sales note
  std::string numcli, numclisuc;
  int status = 0;
  std::vector<Line> lines;
  std::string caso;  // what it shows, for the summary and the tests (a key such as "facturable")
};

struct Company {
  std::string folder, nomcia, rfccia, calle, numext, colonia, cp, ciudad, estado, pais, regimen;
  std::vector<Customer> customers;
  std::vector<Article> articles;
  std::vector<Store> stores;
  std::vector<User> users;
  std::vector<ShowcaseNote> showcase;
  int filler_notes = 0;  // further notes made up from the data above
  unsigned seed = 1;
};

Company Ferreteria();
Company Papeleria();

}  // namespace tarq::sample
