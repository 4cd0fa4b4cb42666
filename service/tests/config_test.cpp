// Reading "config.json": key matching, kept values, type faults, the protected password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tarq/rc4.h"
#include "tarq/settings.h"
#include "utils/config.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;

// Checks both ways of reading the settings against real files: Read, which keeps the old values of
// fields it cannot fill, and ReadForStart, which refuses a file the service cannot start with. The
// fixture gives each test an empty folder as its working directory, because the code under test
// looks for config.json there. A test writes the file, reads it into a Config, then compares
// fields and error texts.
class ConfigRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests of one process share
    // the path, so TearDown has to empty it for the next one.
    dir_ = fs::temp_directory_path() / ("tarq-config-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The working directory must be restored first: once the current folder is deleted, the next
    // SetUp could not ask for its path.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Write(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the test calls Read. Binary mode keeps the bytes as given.
    std::ofstream("config.json", std::ios::binary | std::ios::trunc) << text;
  }
  fs::path dir_, old_;
};

std::string Protected(const std::string& clear) {
  // The result is Base64 text, so it can be spliced into a JSON string without escaping.
  return ProtectPassword(clear, settings::PasswordKey());
}

TEST_F(ConfigRead, FullFileWithProtectedPassword) {
  // The text after the closing brace is deliberate: reading stops at the end of the first JSON
  // value and reports no fault.
  Write(R"({"port":"8080","dirtarq":"C:\\ERP","dirempresa":"/erp/emp1","numsuc":"3",)"
        R"("usertarq":"ADMIN","smtp":{"host":"mail.x","user":"a@x.mx","password":")" +
        Protected("contraseña") + R"(","port":587},"COLORS":{"header":"h","body":"b"}} trailing)");
  Config c;
  EXPECT_FALSE(c.Read());
  EXPECT_EQ(c.Port, "8080");
  // The raw string above holds JSON's escaped backslash, which decodes to a single one; this
  // ordinary literal spells that same single backslash.
  EXPECT_EQ(c.DirTarq, "C:\\ERP");
  EXPECT_EQ(c.DirEmpresa, "/erp/emp1");
  EXPECT_EQ(c.Usertarq, "ADMIN");
  EXPECT_EQ(c.Smtp.Host, "mail.x");
  EXPECT_EQ(c.Smtp.User, "a@x.mx");
  EXPECT_EQ(c.Smtp.Password, "contraseña");
  EXPECT_EQ(c.Smtp.Port, 587);
  EXPECT_EQ(c.Colors.Header, "h");
  EXPECT_EQ(c.Colors.Body, "b");

  // A second reading of the same file into the same record gives the same clear password.
  EXPECT_FALSE(c.Read());
  EXPECT_EQ(c.Smtp.Password, "contraseña");
}

TEST_F(ConfigRead, Failures) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    // Exact text of the error; "" checks only the common prefix, and "-" expects success.
    std::string error;
    std::string port;
    int smtp_port;
    std::string host;
  } cases[] = {
      {"missing", nullptr,
       "Config.Read() Falla al leer archivo config.json No such file or directory", "old", 25,
       "old"},
      {"empty", "", "Config.Read() Falla al leer archivo config.json EOF", "old", 25, "old"},
      {"not json", "{port", "", "old", 25, "old"},
      {"port as number", R"({"port":8080,"smtp":{"host":"h2"}})", "", "old", 25, "h2"},
      {"smtp port as text", R"({"port":"1","SMTP":{"port":"587","host":"h3"}})", "", "1", 25, "h3"},
      {"null file", "null", "-", "old", 25, "old"},
  };
  for (const auto& c : cases) {
    if (c.file != nullptr) {
      Write(c.file);
    } else {
      // In the first case the folder is still empty; fs::remove then returns false and does not
      // throw.
      fs::remove("config.json");
    }
    Config conf;
    // Marker values show which fields Read left alone. With "port" given as the number 8080, Port
    // stays "old" while Host still becomes "h2": a type fault skips its own field and the rest is
    // decoded.
    conf.Port = "old";
    conf.Smtp.Port = 25;
    conf.Smtp.Host = "old";
    MaybeError err = conf.Read();
    if (c.error == "-") {
      EXPECT_FALSE(err) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      if (!c.error.empty()) {
        EXPECT_EQ(err->text(), c.error) << c.name;
      }
      // A search that may match only at position 0, so this tests how the text begins.
      EXPECT_EQ(err->text().rfind("Config.Read() Falla al leer archivo config.json ", 0), 0u)
          << c.name;
    }
    EXPECT_EQ(conf.Port, c.port) << c.name;
    EXPECT_EQ(conf.Smtp.Port, c.smtp_port) << c.name;
    EXPECT_EQ(conf.Smtp.Host, c.host) << c.name;
  }
}

// A hand-edited file saved in Windows-1252 keeps its port; the last of a key given twice counts.
TEST_F(ConfigRead, Windows1252BytesAndRepeatedKeys) {
  // The literal is split after \xD1 because a hex escape takes every hex digit that follows, and
  // the A would become part of it. The byte D1 is Ñ in Windows-1252 but is not valid UTF-8 here.
  Write(
      "{\"port\":\"8080\",\"dirempresa\":\"C:\\\\ERP\\\\PE\xD1"
      "A\",\"usertarq\":\"A\","
      "\"USERTARQ\":\"B\",\"usertarq\":\"C\"}");
  Config c;
  EXPECT_FALSE(c.Read());
  EXPECT_EQ(c.Port, "8080");
  EXPECT_EQ(c.DirEmpresa, "C:\\ERP\\PE\uFFFDA");
  EXPECT_EQ(c.Usertarq, "C");
}

// The start-up's reading: anything the service cannot listen with is refused with one line that
// names the file and the fault.
TEST_F(ConfigRead, StartRefusesAnUnusableFile) {
  // The cases also fix the order of the checks: a bad port or a type fault in "smtp" is reported
  // although "dirempresa" is missing too. Ports 0 and 65536 lie just outside the range, and 65535
  // is accepted.
  struct Case {
    const char* file;  // nullptr: no file; "/": a folder of that name
    std::string what;  // "": accepted
  } cases[] = {
      {nullptr, "No such file or directory"},
      {"/", "es una carpeta, no un archivo"},
      {"", "está vacío"},
      {"{",
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
       "while parsing object key - unexpected end of input; expected string literal"},
      {"null", "falta el puerto (\"port\")"},
      {"{}", "falta el puerto (\"port\")"},
      {"[1,2,3]", "json: cannot unmarshal array into Config"},
      {R"({"port":8080})", "json: cannot unmarshal number into field Config.port of type string"},
      {R"({"port":null})", "falta el puerto (\"port\")"},
      {R"({"port":""})", "falta el puerto (\"port\")"},
      {R"({"port":"0"})", "el puerto (\"port\") \"0\" no es un número de 1 a 65535"},
      {R"({"port":"65536"})", "el puerto (\"port\") \"65536\" no es un número de 1 a 65535"},
      {R"({"port":" 80"})", "el puerto (\"port\") \" 80\" no es un número de 1 a 65535"},
      {R"({"port":"http"})", "el puerto (\"port\") \"http\" no es un número de 1 a 65535"},
      {R"({"port":"8080","smtp":{"port":"587"}})",
       "json: cannot unmarshal string into field Smtp.port of type int32"},
      {R"({"port":"8080"})", "falta la carpeta de la empresa (\"dirempresa\")"},
      {R"({"port":"8080","dirempresa":"e","smtp":{"password":"no es base64!"}})",
       "la contraseña SMTP guardada (\"password\") no es válida: illegal base64 data at input "
       "byte 2"},
      {R"({"port":"8080","dirempresa":"e"})", ""},
      {R"({"port":"65535","dirempresa":"e","smtp":{"port":25}})", ""},
  };
  // The message gives the full path, although the file is found through the working directory.
  const std::string prefix = "No se puede iniciar: " + (dir_ / "config.json").string() + ": ";
  for (const auto& c : cases) {
    // Removes a file or a folder left by the previous case; Write could not open a folder of that
    // name.
    fs::remove_all("config.json");
    if (c.file != nullptr && std::string(c.file) == "/") {
      fs::create_directory("config.json");
    } else if (c.file != nullptr) {
      Write(c.file);
    }
    Config conf;
    MaybeError err = conf.ReadForStart();
    if (c.what.empty()) {
      // The streamed message is evaluated only when the check fails, so err holds a value whenever
      // it is dereferenced.
      EXPECT_FALSE(err) << c.file << ": " << err->text();
    } else {
      ASSERT_TRUE(err) << (c.file ? c.file : "(none)");
      EXPECT_EQ(err->text(), prefix + c.what) << (c.file ? c.file : "(none)");
    }
  }
}

TEST_F(ConfigRead, PasswordThatIsNotBase64) {
  // Two faults at once: a number where the port's text belongs, and a password whose blank at
  // offset 2, counted from 0, is not a Base64 character.
  Write(R"({"port":8080,"smtp":{"password":"no es base64!"}})");
  Config c;
  MaybeError err = c.Read();
  ASSERT_TRUE(err);
  // The Base64 failure wins over the decoding failure, and the stored text stays.
  EXPECT_EQ(err->text(), "illegal base64 data at input byte 2");
  EXPECT_EQ(c.Smtp.Password, "no es base64!");
}

// Empty text is not a Base64 fault, unlike the password of the test above.
TEST_F(ConfigRead, EmptyPasswordStaysEmpty) {
  Write(R"({"smtp":{"password":""}})");
  Config c;
  EXPECT_FALSE(c.Read());
  EXPECT_EQ(c.Smtp.Password, "");
}

}  // namespace
}  // namespace tarq::utils
