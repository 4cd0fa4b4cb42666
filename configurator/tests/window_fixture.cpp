// The scratch machine of the window tests.
#include "window_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tarq/dbf/writer.h"
#include "tarq/platform/registry.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"

namespace tarq::config::testing {
namespace {

namespace fs = std::filesystem;
using dbf::Raw;

void WriteTable(const fs::path& path, std::vector<dbf::FieldSpec> fields,
                const std::vector<std::pair<std::vector<dbf::Value>, bool>>& records) {
  dbf::TableSpec spec;
  spec.fields = std::move(fields);
  auto w = dbf::TableWriter::Create(path, spec);
  ASSERT_TRUE(w) << w.error().text();
  for (const auto& [values, deleted] : records) {
    auto err = w->AppendRecord(values, deleted);
    ASSERT_FALSE(err) << err->text();
  }
  ASSERT_FALSE(w->Close());
}

}  // namespace

void WindowTest::SetUp() {
  start_dir_ = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "tarqconfig-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl;
  install_ = root_ / "inst";
  erp_ = root_ / "erp";
  fs::create_directories(install_ / "libxslt");
  fs::create_directories(erp_ / "emp1");
  fs::create_directories(erp_ / "emp3");
  std::ofstream(install_ / "libxslt" / "xfrxlib.fll") << "FLL library";

  ::setenv("TARQ_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
  ASSERT_FALSE(platform::registry::SetString(platform::registry::Hive::kCurrentUser,
                                             "Software\\Tarq\\TARQAPI", "InstallPath",
                                             install_.string()));
  services_ = std::make_unique<FakeServices>(root_, install_);
  hello_ = std::make_unique<FakeHello>();
  ::setenv("TARQ_SYSTEMCTL", services_->systemctl().c_str(), 1);

  // The ERP's tables; the company list's file name in another letter case than usual.
  std::string e = erp_.string();
  WriteTable(erp_ / "EMPRESAS.DBF", {{"NOMBRE", 'C', 30}, {"DIRECTORIO", 'C', 100}},
             {{{std::string("Abarrotes Norte"), e + "/emp1"}, false},
              {{std::string("Borrada"), e + "/emp2"}, true},
              {{Raw{"Compa\xF1ia Sur"}, e + "/emp3"}, false},
              {{Raw{std::string("Cero\0basura", 11)}, e + "/emp4"}, false},
              {{std::string("Tienda <b>&</b>"), e + "/emp5"}, false}});
  WriteTable(erp_ / "emp1" / "Almacen.DBF", {{"NUMSUC", 'C', 4}, {"NOMBRE", 'C', 30}},
             {{{std::string("   1"), std::string("Matriz")}, false},
              {{std::string("   2"), std::string("Vieja")}, true},
              {{std::string("   3"), std::string("Centro")}, false}});
  WriteTable(erp_ / "emp1" / "Usuarios.DBF", {{"USUARIO", 'C', 10}, {"NOMBRE", 'C', 30}},
             {{{std::string("ANA"), std::string("Ana")}, false},
              {{std::string("LUIS"), std::string("Luis")}, false}});
  WriteTable(erp_ / "emp3" / "almacen.dbf", {{"NUMSUC", 'C', 4}, {"NOMBRE", 'C', 30}},
             {{{std::string("  10"), std::string("Sur")}, false}});

  protected_password_ = ProtectPassword("sécret", settings::PasswordKey());
  WriteConfig(StoredConfig());
  ASSERT_EQ(::chdir(install_.c_str()), 0);
}

void WindowTest::TearDown() {
  body_.reset();
  if (::chdir(start_dir_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << start_dir_;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string WindowTest::StoredConfig() const {
  return R"({"port":")" + hello_->port() + R"(","dirtarq":")" + erp_.string() +
         R"(","dirempresa":")" + (erp_ / "emp1").string() +
         R"(","numsuc":"3","usertarq":"LUIS","smtp":{"host":"smtp.example.com",)"
         R"("user":"caja@example.com","password":")" +
         protected_password_ + R"(","port":587},"Colors":{"header":"#fff","body":"#000"}})";
}

void WindowTest::WriteConfig(const std::string& text) const {
  std::ofstream(install_ / "config.json", std::ios::binary | std::ios::trunc) << text;
}

Body& WindowTest::Open() {
  auto body = newBody(ui_);
  if (!body) ADD_FAILURE() << body.error().text();
  body_ = std::move(*body);
  return *body_;
}

void WindowTest::Fire(Element& target, const std::string& event, std::vector<ControlValue> values) {
  ui_.Dispatch(*body_->root, {WindowId(target), event, std::move(values)});
}

ControlValue WindowTest::Typed(Element& input, const std::string& text) const {
  return {WindowId(input), text, std::nullopt};
}

ControlValue WindowTest::Chosen(Element& list, const std::string& value) const {
  std::vector<Element*> options = OptionsOf(list);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string* v = options[i]->Attribute("value");
    if (v != nullptr && *v == value) return {WindowId(list), "", static_cast<int>(i)};
  }
  ADD_FAILURE() << "no option " << value;
  return {WindowId(list), "", -1};
}

std::vector<WindowTest::Option> WindowTest::Options(Element& list) const {
  std::vector<Option> out;
  for (Element* o : OptionsOf(list)) {
    const std::string* v = o->Attribute("value");
    out.push_back({v ? *v : "<none>", o->TextContent(), o->HasAttribute("selected")});
  }
  return out;
}

std::vector<std::string> WindowTest::Estado() const {
  std::vector<std::string> out;
  for (const auto& c : body_->estado->children())
    out.push_back(c->tag() == "p" ? "p:" + c->TextContent() : c->TextContent());
  return out;
}

std::vector<std::string> WindowTest::AvisoDir() const {
  std::vector<std::string> out;
  for (const auto& c : body_->avisoDir->children()) out.push_back(c->TextContent());
  return out;
}

std::string WindowTest::ReadFile(const fs::path& p) const {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tarq::config::testing
