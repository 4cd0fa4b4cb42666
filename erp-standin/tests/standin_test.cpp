// The ERP stand-in driven through the COM layer as the service drives it: a small company
// written with the DBF writer, the stand-in registered as "tarq.application", real processes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <thread>

#include "com_client.h"
#include "registration.h"
#include "tarq/base64.h"
#include "tarq/dbf/table.h"
#include "tarq/dbf/values.h"
#include "tarq/dbf/writer.h"
#include "tarq/platform/process.h"

namespace tarq::standin {
namespace {
namespace fs = std::filesystem;
using dbf::FieldSpec;

void WriteTable(const fs::path& path, std::vector<FieldSpec> fields,
                const std::vector<std::vector<dbf::Value>>& rows) {
  auto t = dbf::TableWriter::Create(path, {dbf::Format::kVisualFoxPro, 0x03, std::move(fields)});
  ASSERT_TRUE(t) << t.error().text();
  for (const auto& row : rows) ASSERT_FALSE(t->AppendRecord(row));
  ASSERT_FALSE(t->Close());
}

std::string Right(const std::string& s, std::size_t width) {
  return std::string(width - s.size(), ' ') + s;
}

// Notes: 101 invoiceable (two items), 102 cancelled, 103 a document of another type,
// 104 invoiceable (one item).
void WriteCompany(const fs::path& dir) {
  WriteTable(dir / "cia.dbf",
             {{"rfccia", 'C', 13}, {"nomcia", 'C', 60}, {"cp", 'C', 5}, {"regimen", 'C', 80}},
             {{std::string("FCO990315KJ4"),
               std::string("FERRETER\xCD"
                           "A LA PE\xD1"
                           "A SA DE CV"),
               std::string("64000"), std::string("601 GENERAL DE LEY")}});
  WriteTable(dir / "arts.dbf", {{"numart", 'C', 20}, {"desc", 'C', 60}, {"excento", 'L'}},
             {{Right("1", 20), std::string("TORNILLO 1/4"), false},
              {Right("2", 20), std::string("LIBRO DE CUENTAS"), true}});
  auto note = [](const char* tipo, const char* num, double importe, int status) {
    return std::vector<dbf::Value>{std::string(tipo), Right(num, 10), Right("7", 5), importe,
                                   static_cast<double>(status)};
  };
  WriteTable(dir / "docum.dbf",
             {{"tipodoc", 'C', 2},
              {"numdoc", 'C', 10},
              {"numcli", 'C', 5},
              {"importe", 'N', 14, 2},
              {"status", 'N', 3}},
             {note(" N", "101", 300.5, 0), note(" N", "102", 10, 1), note(" F", "103", 10, 0),
              note(" N", "104", 100, 0)});
  auto item = [](const char* num, const char* art, double cant, double precio, double iva) {
    return std::vector<dbf::Value>{
        std::string(" N"), Right(num, 10), Right(art, 20), cant, precio, 0.0, iva,
        std::string("PZA")};
  };
  WriteTable(
      dir / "movim.dbf",
      {{"tipodoc", 'C', 2},
       {"numdoc", 'C', 10},
       {"numart", 'C', 20},
       {"cant", 'N', 12, 3},
       {"precio", 'N', 14, 4},
       {"pjedesc", 'N', 6, 2},
       {"impuesto1", 'N', 6, 2},
       {"unidad", 'C', 5}},
      {item("101", "1", 2, 125.25, 16), item("101", "2", 1, 50, 0), item("104", "1", 1, 100, 16)});
}

// The NotaData the service posts for a note of the fixture.
std::string Request(const std::string& numdoc, const std::string& rfc = "PEGJ800101XY2",
                    std::string importe = "") {
  if (importe.empty()) importe = numdoc == "101" ? "300.5" : "100";
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  if (numdoc == "101") {
    items.push_back({{"numart", "1"}, {"cant", "2"}, {"precio", "125.25"}});
    items.push_back({{"numart", "2"}, {"cant", "1"}, {"precio", "50"}});
  } else {
    items.push_back({{"numart", "1"}, {"cant", "1"}, {"precio", "100"}});
  }
  nlohmann::ordered_json j = {
      {"Cliente", {{"rfc", rfc}, {"nomcli", "JUAN PÉREZ GÓMEZ"}, {"cp", "44100"}}},
      {"Nota",
       {{"tipodoc", "N"},
        {"numdoc", numdoc},
        {"numcli", "7"},
        {"importe", importe},
        {"partidas", items}}},
      {"usertarq", "CAJA1"}};
  return j.dump();
}

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tarq_standin_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "registry");
    fs::create_directories(dir_ / "empresa");
    ::setenv("TARQ_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    platform::com::CoInitializeEx(nullptr, platform::com::COINIT_MULTITHREADED);
    WriteCompany(dir_ / "empresa");
    ASSERT_FALSE(Register("\"" TARQ_STANDIN "\""));
  }
  void TearDown() override { fs::remove_all(dir_); }

  testing::CallResult Facturar(const std::string& request) {
    return testing::CallExecute("tarq.application", "facturarnota", (dir_ / "empresa").string(),
                                request);
  }
  int StoredStatus(const std::string& numdoc) {
    auto t = dbf::Table::Open(dir_ / "empresa" / "docum.dbf");
    for (std::uint32_t i = 0; i < t->record_count(); ++i)
      if (t->record(i).Raw("numdoc").value() == Right(numdoc, 10))
        return static_cast<int>(*dbf::DecodeNumber(*t->record(i).Raw("status")));
    return -1;
  }

  fs::path dir_;
};

TEST_F(StandinTest, IssuesTheInvoiceAndMarksTheNoteInvoiced) {
  const auto r = Facturar(Request("101"));
  ASSERT_EQ(r.hr, platform::com::S_OK) << r.text;
  const auto files = nlohmann::json::parse(r.text);
  const std::string name = files.at("Name");
  EXPECT_EQ(name.rfind("NV101-", 0), 0u) << name;
  EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos);

  const std::string xml = *base64::Decode(files.at("XML").get<std::string>());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  const auto c = doc.child("cfdi:Comprobante");
  EXPECT_STREQ(c.attribute("Version").value(), "4.0");
  EXPECT_STREQ(c.attribute("Serie").value(), "NV");
  EXPECT_STREQ(c.attribute("Folio").value(), "101");
  EXPECT_STREQ(c.attribute("SubTotal").value(), "300.50");  // 2 x 125.25 + 50
  EXPECT_STREQ(c.attribute("Total").value(), "340.58");     // IVA 16% of 250.50 only
  EXPECT_STREQ(c.child("cfdi:Emisor").attribute("Nombre").value(), "FERRETERÍA LA PEÑA SA DE CV");
  EXPECT_STREQ(c.child("cfdi:Emisor").attribute("Rfc").value(), "FCO990315KJ4");
  EXPECT_STREQ(c.child("cfdi:Receptor").attribute("Rfc").value(), "PEGJ800101XY2");
  EXPECT_STREQ(c.child("cfdi:Receptor").attribute("Nombre").value(), "JUAN PÉREZ GÓMEZ");
  const auto conceptos = c.child("cfdi:Conceptos");
  EXPECT_EQ(std::distance(conceptos.begin(), conceptos.end()), 2);
  EXPECT_STREQ(conceptos.first_child().attribute("Descripcion").value(), "TORNILLO 1/4");
  const std::string uuid =
      c.child("cfdi:Complemento").child("tfd:TimbreFiscalDigital").attribute("UUID").value();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_NE(name.find(uuid), std::string::npos);

  const std::string pdf = *base64::Decode(files.at("PDF").get<std::string>());
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  const fs::path pdf_path = dir_ / "factura.pdf";
  std::ofstream(pdf_path, std::ios::binary) << pdf;
  auto render = platform::RunProcess(
      {"pdftoppm", "-png", "-r", "30", pdf_path.string(), (dir_ / "page").string()});
  ASSERT_TRUE(render);
  EXPECT_EQ(render->exit_code, 0) << render->errors;
  EXPECT_TRUE(fs::exists(dir_ / "page-1.png"));
  EXPECT_FALSE(fs::exists(dir_ / "page-2.png"));

  EXPECT_EQ(StoredStatus("101"), 4);
  const auto again = Facturar(Request("101"));
  EXPECT_EQ(again.hr, platform::com::DISP_E_EXCEPTION);
  EXPECT_NE(again.text.find("FACTURADA"), std::string::npos) << again.text;
}

TEST_F(StandinTest, RefusesWithASpanishDescription) {
  struct Refusal {
    std::string request, text;
  };
  const Refusal cases[] = {
      {Request("999"), "Exception occurred. (No existe la nota 999)"},
      {Request("102"), "Exception occurred. (La nota 102 se encuentra CANCELADA (estado 1))"},
      {Request("103"), "Exception occurred. (El documento 103 no es una nota de venta)"},
      {Request("101", "PEGJ8001"),
       "Exception occurred. (El RFC del cliente (PEGJ8001) debe tener 12 o 13 caracteres)"},
      {Request("101", "PEGJ800101XY2", "999.99"),
       "Exception occurred. (La nota enviada no coincide con la registrada en el ERP (importe))"},
      {"no es json", "Exception occurred. (Los datos de la nota no se pueden leer: "},
  };
  for (const auto& c : cases) {
    const auto r = Facturar(c.request);
    EXPECT_EQ(r.hr, platform::com::DISP_E_EXCEPTION);
    EXPECT_EQ(r.text.substr(0, c.text.size()), c.text);
  }
  EXPECT_EQ(StoredStatus("101"), 0);  // nothing was invoiced
}

TEST_F(StandinTest, TwoInvoicingsOfOneNoteAtOnceIssueOneInvoice) {
  testing::CallResult a, b;
  std::thread ta([&] { a = Facturar(Request("104")); });
  std::thread tb([&] { b = Facturar(Request("104")); });
  ta.join();
  tb.join();
  EXPECT_EQ((a.hr == platform::com::S_OK) + (b.hr == platform::com::S_OK), 1)
      << a.text.substr(0, 80) << " / " << b.text.substr(0, 80);
  EXPECT_EQ(StoredStatus("104"), 4);
}

TEST_F(StandinTest, WritesCfdi32NamingWhenRegisteredSo) {
  ASSERT_FALSE(Register("\"" TARQ_STANDIN "\" --cfdi 3.2"));
  const auto r = Facturar(Request("104"));
  ASSERT_EQ(r.hr, platform::com::S_OK) << r.text;
  const std::string xml =
      *base64::Decode(nlohmann::json::parse(r.text).at("XML").get<std::string>());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  const auto c = doc.child("cfdi:Comprobante");
  EXPECT_STREQ(c.attribute("version").value(), "3.2");
  EXPECT_STREQ(c.attribute("folio").value(), "104");
  EXPECT_STREQ(c.child("cfdi:Emisor").attribute("rfc").value(), "FCO990315KJ4");
  EXPECT_STREQ(c.child("cfdi:Receptor").attribute("nombre").value(), "JUAN PÉREZ GÓMEZ");
  EXPECT_TRUE(c.attribute("Version").empty());
}

}  // namespace
}  // namespace tarq::standin
