// The sample's two shops: a hardware store (the one the demo's kiosk serves) and a
// stationery shop, with customers of every kind the kiosk must handle.
#include "catalog.h"

#include <utility>

namespace tarq::sample {
namespace {

Customer Cliente(std::string numcli, std::string rfc, std::string nomcli, std::string email1,
                 std::string email2, std::string calle, std::string numext, std::string colonia,
                 std::string cp, std::string ciudad, std::string estado) {
  Customer c;
  c.numcli = std::move(numcli);
  c.rfc = std::move(rfc);
  c.nomcli = std::move(nomcli);
  c.email1 = std::move(email1);
  c.email2 = std::move(email2);
  c.calle = std::move(calle);
  c.numext = std::move(numext);
  c.colonia = std::move(colonia);
  c.cp = std::move(cp);
  c.ciudad = std::move(ciudad);
  c.estado = std::move(estado);
  c.pais = "MEXICO";
  c.numzona = "1";
  c.telefono = "81 8340 " + std::to_string(1000 + std::stoi(c.numcli) * 37);
  return c;
}

Article Articulo(std::string numart, std::string codigo, std::string desc, std::string marca,
                 double precio, std::string unidad = "PZA", std::vector<std::string> codigos = {},
                 bool excento = false) {
  Article a;
  a.numart = std::move(numart);
  a.codigo = std::move(codigo);
  a.desc = std::move(desc);
  a.marca = std::move(marca);
  a.precio = precio;
  a.unidad = std::move(unidad);
  a.codigos = std::move(codigos);
  a.excento = excento;
  return a;
}

std::vector<Customer> ClientesFerreteria() {
  std::vector<Customer> c;
  // The general public: tickets sold without a customer.
  c.push_back(Cliente("1", "XAXX010101000", "PUBLICO EN GENERAL", "", "", "AV. CONSTITUCION", "400",
                      "CENTRO", "64000", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("2", "GOMA800101AB1", "MARIA GONZALEZ MARTINEZ",
                      "maria.gonzalez@correo.example", "contabilidad@gonzalez.example",
                      "AV. JUAREZ", "1450", "CENTRO", "64000", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("3", "CSO050505QX2", "CONSTRUCTORA DEL SOL SA DE CV",
                      "compras@delsol.example", "", "BLVD. DIAZ ORDAZ", "2020", "SANTA MARIA",
                      "64650", "MONTERREY", "NUEVO LEON"));
  c.back().nomcomer = "CONSTRUCTORA DEL SOL";
  c.push_back(Cliente("4", "HEPJ7505123K9", "JUAN HERNANDEZ PEREZ", "", "", "CALLE ZARAGOZA", "315",
                      "LOS ALTOS", "66400", "SAN NICOLAS DE LOS GARZA", "NUEVO LEON"));
  c.push_back(Cliente("5", "MUPM900214LM3", "MARÍA JOSÉ MUÑOZ PEÑA", "mjmunoz@correo.example", "",
                      "PRIVADA ÁLAMOS", "12", "LA ESPERANZA", "67140", "GUADALUPE", "NUEVO LEÓN"));
  c.push_back(Cliente("6", "ROLA681130TT5", "ALBERTO ROMERO LOPEZ", "", "aromero@correo.example",
                      "AV. GARZA SADA", "2501", "TECNOLOGICO", "64700", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("7", "IMN0109278Z4", "INSTALACIONES Y MANTENIMIENTO DEL NORTE SA DE CV",
                      "facturas@imnorte.example", "pagos@imnorte.example", "CALLE HIDALGO", "880",
                      "OBISPADO", "64060", "MONTERREY", "NUEVO LEON"));
  c.back().numint = "B";
  c.back().branches = {
      {"1", "IMN MATRIZ", "CALLE HIDALGO 880", "MONTERREY", "81 8333 1200", "ING. RAUL CANTU",
       "NUEVO LEON", "64060", "CALLE HIDALGO", "880", "OBISPADO"},
      {"2", "IMN SALTILLO", "BLVD. V. CARRANZA 4100", "SALTILLO", "844 415 2200",
       "LIC. ANA DE LA FUENTE", "COAHUILA", "25270", "BLVD. V. CARRANZA", "4100", "VILLA OLIMPICA"},
  };
  c.push_back(Cliente("8", "TAGS850707PL1", "SOFIA TAMEZ GARZA", "sofia.tamez@correo.example", "",
                      "CALLE 5 DE MAYO", "77", "CENTRO", "66230", "SAN PEDRO GARZA GARCIA",
                      "NUEVO LEON"));
  // Customers whose fiscal address lacks one field each: the kiosk shows the service's message.
  c.push_back(Cliente("9", "VAEL920303QW8", "LUIS VARGAS ESTRADA", "lvargas@correo.example", "",
                      "AV. RUIZ CORTINES", "1200", "MITRAS", "", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("10", "OAC1104011K3", "OBRAS Y ACABADOS DEL CENTRO SC", "", "", "", "45",
                      "CENTRO", "64000", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("11", "RIMC880808AA2", "CARLOS RIOS MENDOZA", "crios@correo.example", "",
                      "CALLE MORELOS", "", "CENTRO", "64000", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("12", "SAGP790909BB3", "PATRICIA SALINAS GUERRA", "", "", "CALLE ALLENDE",
                      "210", "CENTRO", "64000", "", "NUEVO LEON"));
  c.push_back(Cliente("13", "TEOR810101CC4", "ROBERTO TREVIÑO OCHOA", "", "", "AV. LINCOLN", "3900",
                      "MITRAS NORTE", "64320", "MONTERREY", ""));
  c.push_back(Cliente("14", "LUNE750606DD5", "ERNESTO LUNA NAVA", "", "", "AV. UNIVERSIDAD", "1",
                      "ANAHUAC", "66450", "SAN NICOLAS DE LOS GARZA", "NUEVO LEON"));
  c.back().pais = "";
  // Two records with one RFC: the kiosk lets the customer choose.
  c.push_back(Cliente("15", "DIS980220KL7", "DISTRIBUIDORA INDUSTRIAL DEL NORESTE SA DE CV",
                      "compras@dinoreste.example", "", "AV. LOS ANGELES", "600", "DEL NORTE",
                      "64500", "MONTERREY", "NUEVO LEON"));
  c.push_back(Cliente("16", "DIS980220KL7", "DISTRIBUIDORA INDUSTRIAL DEL NORESTE SA DE CV",
                      "apodaca@dinoreste.example", "", "CARRETERA MIGUEL ALEMAN", "9100",
                      "PARQUE INDUSTRIAL", "66600", "APODACA", "NUEVO LEON"));
  c.back().nomcomer = "DINOR PLANTA APODACA";
  c.push_back(Cliente("17", "FERJ660419MN6", "JULIETA FERNANDEZ RUIZ", "julieta@correo.example",
                      "julieta@correo.example", "CALLE PADRE MIER", "1010", "CENTRO", "64000",
                      "MONTERREY", "NUEVO LEON"));
  return c;
}

std::vector<Article> ArticulosFerreteria() {
  return {
      Articulo("1001", "7501000010016", "MARTILLO DE CARPINTERO 16 OZ", "TRUPER", 189.50, "PZA",
               {"MART16"}),
      Articulo("1002", "7501000010023", "DESARMADOR PLANO 1/4 X 4", "TRUPER", 48.00),
      Articulo("1003", "7501000010030", "DESARMADOR DE CRUZ #2 X 4", "TRUPER", 48.00),
      Articulo("1004", "7501000010047", "PINZAS DE ELECTRICISTA 8", "URREA", 265.00),
      Articulo("1005", "7501000010054", "LLAVE ESPAÑOLA 1/2 X 9/16", "URREA", 98.90),
      Articulo("1006", "7501000010061", "CINTA METRICA 5 M", "STANLEY", 95.00, "PZA",
               {"CINTA5", "076174334254"}),
      Articulo("1007", "7501000010078", "NIVEL DE ALUMINIO 24", "STANLEY", 349.00),
      Articulo("1008", "7501000010085", "SEGUETA BIMETALICA 12", "NICHOLSON", 39.50),
      Articulo("1009", "7501000010092", "CLAVO ESTANDAR 2 1/2 (KG)", "FIERRO", 42.00, "KG"),
      Articulo("1010", "7501000010108", "TORNILLO & TAQUETE 1/4 (BOLSA 50)", "FIERRO", 65.00),
      Articulo("1011", "7501000010115", "BROCA PARA CONCRETO 3/8", "DEWALT", 72.00),
      Articulo("1012", "7501000010122", "TALADRO PERCUTOR 1/2 650 W", "DEWALT", 1899.00),
      Articulo("1013", "7501000010139", "PINTURA VINILICA BLANCA 4 L", "COMEX", 459.00, "CUB"),
      Articulo("1014", "7501000010146", "BROCHA DE 3", "PERFECT", 54.00),
      Articulo("1015", "7501000010153", "RODILLO DE FELPA 9", "PERFECT", 89.00),
      Articulo("1016", "7501000010160", "CEMENTO GRIS 50 KG", "CEMEX", 245.00, "BTO"),
      Articulo("1017", "7501000010177", "CABLE THW CALIBRE 12 (M)", "CONDUMEX", 14.50, "M"),
      Articulo("1018", "7501000010184", "APAGADOR SENCILLO", "BTICINO", 38.00),
      Articulo("1019", "7501000010191", "CONTACTO DUPLEX POLARIZADO", "BTICINO", 45.00),
      Articulo("1020", "7501000010207", "FOCO LED 10 W LUZ DÍA", "PHILIPS", 59.00),
      Articulo("1021", "7501000010214", "TUBO PVC HIDRÁULICO 1/2 (6 M)", "AMANCO", 89.00),
      Articulo("1022", "7501000010221", "CODO PVC 1/2 X 90°", "AMANCO", 6.50),
      Articulo("1023", "7501000010238", "LLAVE DE PASO 1/2 CAÑERÍA", "URREA", 129.00),
      Articulo("1024", "7501000010245", "CANDADO DE LATÓN 40 MM", "PHILLIPS", 159.00),
      Articulo("1025", "7501000010252", "GUANTES DE CARNAZA", "TRUPER", 69.00, "PAR"),
      Articulo("1026", "7501000010269", "LENTES DE SEGURIDAD", "TRUPER", 49.00),
      Articulo("1027", "7501000010276", "SEMILLA DE PASTO (KG)", "JARDINERA", 120.00, "KG", {},
               true),
      Articulo("1028", "7501000010283", "MANGUERA PARA JARDIN 15 M", "TRUPER", 279.00),
      Articulo("1029", "7501000010290", "CARRETILLA 5 PIES CÚBICOS", "TRUPER", 1350.00),
      Articulo("1030", "7501000010306", "ESCALERA DE TIJERA 5 PELDAÑOS", "CUPRUM", 1590.00),
  };
}

std::vector<ShowcaseNote> NotasFerreteria() {
  using L = std::vector<Line>;
  return {
      // Notes to invoice, each once: the kiosk's whole road.
      {"1001", "N", "2", "", 0, {{"1001", 1}, {"1006", 1}, {"1009", 2.5}}, "facturable"},
      {"1002", "N", "3", "", 0, {{"1012", 1}, {"1011", 4}, {"1016", 10, 5}}, "facturable"},
      {"1003", "N", "6", "", 0, {{"1013", 2}, {"1014", 3}, {"1015", 2}}, "facturable"},
      {"1004", "N", "7", "2", 0, {{"1017", 100}, {"1018", 12}, {"1019", 12}}, "facturable"},
      {"1005", "N", "8", "", 0, {{"1028", 1}, {"1027", 2}}, "facturable"},
      {"1006", "N", "17", "", 0, {{"1024", 2}, {"1025", 3}}, "facturable"},
      {"1007", "N", "4", "", 0, {{"1007", 1}, {"1008", 6}}, "facturable"},
      {"1008", "N", "5", "", 0, {{"1005", 1}, {"1023", 2}, {"1021", 3}}, "facturable"},
      {"1009", "N", "2", "", 0, {{"1002", 1}, {"1003", 1}, {"1004", 1}}, "facturable"},
      {"1010", "N", "3", "", 0, {{"1029", 1}, {"1030", 1}}, "facturable"},
      // The general public: the kiosk asks for the customer's RFC.
      {"1011", "N", "1", "", 0, {{"1020", 4}, {"1022", 10}}, "publico-general"},
      {"1012", "N", "1", "", 0, {{"1026", 2}}, "publico-general"},
      // Notes the service refuses, one per status.
      {"1021", "N", "2", "", 1, {{"1001", 1}}, "cancelada"},
      {"1022", "N", "2", "", 2, {{"1001", 1}}, "devuelta"},
      {"1023", "N", "2", "", 3, {{"1001", 1}}, "devuelta"},
      {"1024", "N", "2", "", 4, {{"1001", 1}}, "facturada"},
      {"1025", "N", "2", "", 5, {{"1001", 1}}, "facturada"},
      {"1026", "N", "2", "", 6, {{"1001", 1}}, "no-facturable"},
      {"1027", "N", "2", "", -1, {{"1001", 1}}, "no-facturable"},
      // Customers with an incomplete fiscal address.
      {"1031", "N", "9", "", 0, {{"1006", 1}}, "sin-codigo-postal"},
      {"1032", "N", "10", "", 0, {{"1006", 1}}, "sin-calle"},
      {"1033", "N", "11", "", 0, {{"1006", 1}}, "sin-numero-exterior"},
      {"1034", "N", "12", "", 0, {{"1006", 1}}, "sin-ciudad"},
      {"1035", "N", "13", "", 0, {{"1006", 1}}, "sin-estado"},
      {"1036", "N", "14", "", 0, {{"1006", 1}}, "sin-pais"},
      // A note without items, and one whose article no longer exists.
      {"1041", "N", "2", "", 0, L{}, "sin-partidas"},
      {"1042", "N", "2", "", 0, {{"1006", 1}, {"9999", 1}}, "articulo-inexistente"},
      // Other documents of the ERP under numbers that notes also use: never a note.
      {"1001", "F", "2", "", 0, {{"1001", 1}}, "factura"},
      {"1002", "C", "3", "", 0, {{"1012", 1}}, "cotizacion"},
      // The longest folio the ERP prints.
      {"9876543210", "N", "2", "", 0, {{"1010", 3}}, "facturable"},
  };
}

std::vector<Customer> ClientesPapeleria() {
  std::vector<Customer> c;
  c.push_back(Cliente("1", "XAXX010101000", "PUBLICO EN GENERAL", "", "", "CALLE MADERO", "90",
                      "CENTRO", "44100", "GUADALAJARA", "JALISCO"));
  c.push_back(Cliente("2", "EPR030303AB8", "ESCUELA PRIMARIA NIÑOS HÉROES AC",
                      "direccion@ninosheroes.example", "", "AV. VALLARTA", "1200", "AMERICANA",
                      "44160", "GUADALAJARA", "JALISCO"));
  c.push_back(Cliente("3", "CASL700101GH1", "LAURA CASTRO SANDOVAL", "lcastro@correo.example", "",
                      "CALLE LOPEZ COTILLA", "455", "CENTRO", "44100", "GUADALAJARA", "JALISCO"));
  c.push_back(Cliente("4", "DOA101010LM2", "DESPACHO ORTIZ Y ASOCIADOS SC", "", "", "", "", "", "",
                      "ZAPOPAN", "JALISCO"));
  return c;
}

std::vector<Article> ArticulosPapeleria() {
  return {
      Articulo("1", "7502000000011", "CUADERNO PROFESIONAL RAYA 100 H", "SCRIBE", 42.00),
      Articulo("2", "7502000000028", "LÁPIZ DEL #2 (CAJA 12)", "MIRADO", 78.00, "CJA"),
      Articulo("3", "7502000000035", "BOLÍGRAFO AZUL PUNTO MEDIANO", "BIC", 7.50),
      Articulo("4", "7502000000042", "HOJAS BLANCAS CARTA (PAQ. 500)", "FACIA", 119.00, "PAQ"),
      Articulo("5", "7502000000059", "TIJERAS ESCOLARES PUNTA ROMA", "BARRILITO", 24.00),
      Articulo("6", "7502000000066", "PEGAMENTO EN BARRA 21 G", "PRITT", 39.00),
      Articulo("7", "7502000000073", "MOCHILA ESCOLAR", "NORMA", 549.00),
      Articulo("8", "7502000000080", "CALCULADORA CIENTÍFICA", "CASIO", 389.00),
  };
}

std::vector<ShowcaseNote> NotasPapeleria() {
  return {
      {"501", "N", "3", "", 0, {{"1", 5}, {"3", 10}}, "facturable"},
      {"502", "N", "2", "", 0, {{"4", 10}, {"2", 5}}, "facturable"},
      {"503", "N", "4", "", 0, {{"7", 1}}, "sin-codigo-postal"},
      {"504", "N", "3", "", 1, {{"8", 1}}, "cancelada"},
  };
}

}  // namespace

Company Ferreteria() {
  Company c;
  c.folder = "FERRECONS";
  c.nomcia = "FERRETERIA EL CONSTRUCTOR SA DE CV";
  c.rfccia = "FCO990315KJ4";
  c.calle = "AV. CONSTITUCION";
  c.numext = "400";
  c.colonia = "CENTRO";
  c.cp = "64000";
  c.ciudad = "MONTERREY";
  c.estado = "NUEVO LEON";
  c.pais = "MEXICO";
  c.regimen = "REGIMEN GENERAL DE LEY PERSONAS MORALES";
  c.customers = ClientesFerreteria();
  c.articles = ArticulosFerreteria();
  c.stores = {{"1", "MATRIZ CENTRO"}, {"2", "SUCURSAL CUMBRES"}, {"3", "BODEGA APODACA"}};
  c.users = {{"KIOSCO", "KIOSCO DE FACTURACION", "9"},
             {"ADMIN", "ADMINISTRADOR", "1"},
             {"CAJA1", "CAJERA TURNO MATUTINO", "2"},
             {"CAJA2", "CAJERO TURNO VESPERTINO", "3"}};
  c.showcase = NotasFerreteria();
  c.filler_notes = 200;
  c.seed = 20240305;
  return c;
}

Company Papeleria() {
  Company c;
  c.folder = "PAPELERA";
  c.nomcia = "PAPELERÍA LA PLUMA DE ORO SA DE CV";
  c.rfccia = "PPO010101AA1";
  c.calle = "CALLE MADERO";
  c.numext = "90";
  c.colonia = "CENTRO";
  c.cp = "44100";
  c.ciudad = "GUADALAJARA";
  c.estado = "JALISCO";
  c.pais = "MEXICO";
  c.regimen = "REGIMEN GENERAL DE LEY PERSONAS MORALES";
  c.customers = ClientesPapeleria();
  c.articles = ArticulosPapeleria();
  c.stores = {{"1", "TIENDA CENTRO"}};
  c.users = {{"KIOSCO", "KIOSCO", "9"}, {"ADMIN", "ADMINISTRADOR", "1"}};
  c.showcase = NotasPapeleria();
  c.filler_notes = 40;
  c.seed = 20240601;
  return c;
}

}  // namespace tarq::sample
