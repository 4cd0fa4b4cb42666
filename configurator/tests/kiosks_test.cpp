// The window's "Kioscos" section on the element tree: enrolling shows a link once, dropping
// takes a kiosk off the list, and "Guardar" writes the list with salts and hashes only.
#include <regex>

#include "kiosks.h"
#include "tarq/json_reader.h"
#include "tarq/kiosk_key.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tarq::config::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class KiosksTest : public WindowTest {
 protected:
  // The kiosks listed: "name — alta: date" of each row.
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (const auto& row : body_->listaKioscos->children()) out.push_back(row->TextContent());
    return out;
  }
  Element& DropButton(std::size_t row) const {
    return *body_->listaKioscos->children().at(row)->children().at(1);
  }
  // The secret of the link shown, "" when none is.
  std::string ShownSecret() const {
    std::smatch m;
    const std::string shown = Html(*body_->enlaceKiosco);
    if (!std::regex_search(shown, m, std::regex("value=\"http://[^\"]*/#alta=([0-9a-f]{32})\"")))
      return {};
    return m[1];
  }
  std::string Html(const Element& e) const {
    std::string out;
    ForEachElement(const_cast<Element&>(e), [&](Element& x) {
      for (const auto& [name, value] : x.attributes()) out += name + "=\"" + value + "\" ";
    });
    return out + e.TextContent();
  }
  void Enroll(Body& b, const std::string& name) {
    Fire(*b.btnAltaKiosco, "onclick", {Typed(*b.tbKiosco, name)});
  }
};

TEST_F(KiosksTest, EnrollTwoDropOneSaveHashesOnly) {
  Body& b = Open();
  EXPECT_THAT(Listed(), ElementsAre("Ningún kiosco dado de alta."));

  Enroll(b, "  Caja 1 ");
  const std::string first = ShownSecret();
  ASSERT_FALSE(first.empty()) << Html(*b.enlaceKiosco);
  EXPECT_THAT(Html(*b.enlaceKiosco), HasSubstr(":" + hello_->port() + "/#alta=" + first));
  EXPECT_THAT(Html(*b.enlaceKiosco), HasSubstr("data-tq-qr"));
  EXPECT_EQ(ui_.Value(*b.tbKiosco), "");
  Enroll(b, "Caja 2");
  const std::string second = ShownSecret();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(Html(*b.enlaceKiosco).find(first), std::string::npos) << "each link shows once";

  // A name is needed, and each names one kiosk.
  for (const char* bad : {"", "   ", "Caja 2"}) {
    Enroll(b, bad);
    EXPECT_TRUE(ShownSecret().empty()) << bad;
  }
  const std::string today = Today();
  EXPECT_THAT(Listed(), ElementsAre("Caja 1 \u2014 alta: " + today + "Dar de baja",
                                    "Caja 2 \u2014 alta: " + today + "Dar de baja"));

  Fire(DropButton(0), "onclick");
  EXPECT_THAT(Listed(), ElementsAre("Caja 2 \u2014 alta: " + today + "Dar de baja"));
  Fire(*b.btnSubmit, "onclick");

  const std::string saved = ReadFile(install_ / "config.json");
  EXPECT_EQ(saved.find(first), std::string::npos);
  EXPECT_EQ(saved.find(second), std::string::npos);
  auto json = ParseJson(saved, /*whole=*/true);
  ASSERT_TRUE(json) << saved;
  const Json& kioscos = (*json)["kioscos"];
  ASSERT_EQ(kioscos.size(), 1u) << saved;
  EXPECT_EQ(kioscos[0]["nombre"], "Caja 2");
  EXPECT_EQ(kioscos[0]["fecha"], today);
  const std::string sal = kioscos[0]["sal"];
  EXPECT_TRUE(WellFormedKioskSecret(sal));
  EXPECT_EQ(kioscos[0]["hash"], KioskSecretHash(sal, second));

  // The next window lists what was saved, and shows no link.
  body_.reset();
  Body& again = Open();
  EXPECT_THAT(Listed(), ElementsAre("Caja 2 \u2014 alta: " + today + "Dar de baja"));
  EXPECT_TRUE(ShownSecret().empty());
  Fire(DropButton(0), "onclick");
  Fire(*again.btnSubmit, "onclick");
  EXPECT_THAT(ReadFile(install_ / "config.json"), HasSubstr(R"("kioscos":null)"));
}

TEST_F(KiosksTest, AListThatIsNotOneLeavesNoWindow) {
  WriteConfig(R"({"kioscos":{"nombre":"Caja 1"}})");
  auto body = newBody(ui_);
  ASSERT_FALSE(body);
  EXPECT_THAT(body.error().text(), HasSubstr("config.json no es válido"));
}

}  // namespace
}  // namespace tarq::config::testing
