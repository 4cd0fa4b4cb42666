// Reading the CFDI for the e-mail in both namings, and the name case of the mail's body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "controllers/mail.h"
#include "erp/leer_xml.h"

namespace tarq {
namespace {

namespace fs = std::filesystem;

// A file of the test's own, removed when it ends.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& text)
      : path_(fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(ReadXMLFromFile, Cfdi32AndCfdi40Names) {
  const TempFile v32_file("v32.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" version="3.2" serie="A" folio="7">
  <cfdi:Emisor rfc="TAR010101AA1" nombre="TIENDA"/><cfdi:Receptor rfc="PEGJ800101XY2" nombre="JUAN"/>
  <cfdi:Conceptos><cfdi:Concepto cantidad="2" descripcion="TORNILLO"/></cfdi:Conceptos>
  <cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd="t" version="1.0" UUID="U-32"/></cfdi:Complemento>
</cfdi:Comprobante>)");
  const TempFile v40_file("v40.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0" Serie="B" Folio="8">
  <cfdi:Emisor Rfc="TAR010101AA1" Nombre="TIENDA"/><cfdi:Receptor Rfc="XAXX010101000" Nombre="PUBLICO"/>
  <cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd="t" Version="1.1" UUID="U-40"/></cfdi:Complemento>
</cfdi:Comprobante>)");
  const std::string v32 = v32_file.path(), v40 = v40_file.path();
  struct Case {
    std::string path, serie, folio, receptor_rfc, uuid;
  } cases[] = {{v32, "A", "7", "PEGJ800101XY2", "U-32"}, {v40, "B", "8", "XAXX010101000", "U-40"}};
  for (const auto& c : cases) {
    utils::Comprobante cfdi = utils::ReadXMLFromFile(c.path);
    ASSERT_TRUE(cfdi.Emisor && cfdi.Receptor && cfdi.Complemento) << c.path;
    EXPECT_EQ(cfdi.Serie, c.serie);
    EXPECT_EQ(cfdi.Folio, c.folio);
    EXPECT_EQ(cfdi.Emisor->Nombre, "TIENDA");
    EXPECT_EQ(cfdi.Receptor->Rfc, c.receptor_rfc);
    EXPECT_EQ(cfdi.Complemento->TimbreFiscalDigital->UUID, c.uuid);
  }
  EXPECT_EQ(utils::ReadXMLFromFile(v32).Conceptos.at(0).Descripcion, "TORNILLO");
}

TEST(ReadXMLFromFile, WhatCannotBeReadGivesAnEmptyRecord) {
  const TempFile latin1_file("latin1.xml",
                             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                             "<Comprobante serie=\"A\"><Emisor nombre=\"X\"/></Comprobante>");
  const std::string latin1 = latin1_file.path();
  EXPECT_FALSE(utils::ReadXMLFromFile(latin1).Emisor);
  EXPECT_EQ(utils::ReadXMLFromFile(latin1).Serie, "");
  EXPECT_FALSE(utils::ReadXMLFromFile("/no/such/cfdi.xml").Emisor);
  // A broken file keeps what was read before the fault.
  const TempFile cut("cut.xml", "<Comprobante serie=\"A\"><Emisor nombre=\"X\"/><Rec");
  EXPECT_EQ(utils::ReadXMLFromFile(cut.path()).Serie, "A");
}

TEST(NameCase, CapitalAfterEverySeparator) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"FERRETERIA EL SOL SA DE CV", "Ferreteria El Sol Sa De Cv"},
      {"O'BRIEN & HIJOS", "O'Brien & Hijos"},
      {"MUÑOZ Y CIA.S.A.", "Muñoz Y Cia.S.A."},
      {"ÁNGEL_PÉREZ 2DA", "Ángel_pérez 2da"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(controllers::NameCase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarq
