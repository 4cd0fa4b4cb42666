// The one judge of a configuration: the port, the company's folder and the stored password.
#include <gtest/gtest.h>

#include "tarq/config_rules.h"
#include "tarq/rc4.h"

namespace tarq::config_rules {
namespace {

constexpr std::string_view kKey = "clave de prueba";

TEST(ConfigRules, FirstProblemInKeyOrder) {
  const std::string good_password = ProtectPassword("secreta", kKey);
  struct Case {
    std::string port, company;
    std::optional<std::string> password;
    std::string key;  // "": accepted
    std::string text;
  } cases[] = {
      {"8080", "/erp/emp1", good_password, "", ""},
      {"1", "C:\\ERP\\EMP1", std::nullopt, "", ""},
      {"65535", "e", "", "", ""},  // no password is a valid one
      {"", "", std::nullopt, "port", "falta el puerto (\"port\")"},
      {"0", "e", std::nullopt, "port", "el puerto (\"port\") \"0\" no es un número de 1 a 65535"},
      {"65536", "e", std::nullopt, "port",
       "el puerto (\"port\") \"65536\" no es un número de 1 a 65535"},
      {" 8080", "e", std::nullopt, "port",
       "el puerto (\"port\") \" 8080\" no es un número de 1 a 65535"},
      {"8080 ", "e", std::nullopt, "port",
       "el puerto (\"port\") \"8080 \" no es un número de 1 a 65535"},
      {"abc", "e", std::nullopt, "port",
       "el puerto (\"port\") \"abc\" no es un número de 1 a 65535"},
      {"+80", "e", std::nullopt, "port",
       "el puerto (\"port\") \"+80\" no es un número de 1 a 65535"},
      {"99999999999999999999", "e", std::nullopt, "port",
       "el puerto (\"port\") \"99999999999999999999\" no es un número de 1 a 65535"},
      {"8080", "", good_password, "dirempresa", "falta la carpeta de la empresa (\"dirempresa\")"},
      {"8080", "e", "no es base64!", "password",
       "la contraseña SMTP guardada (\"password\") no es válida: illegal base64 data at input "
       "byte 2"},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> password;
    if (c.password) password = *c.password;
    auto problem = FindProblem({c.port, c.company, password}, kKey);
    if (c.key.empty()) {
      EXPECT_FALSE(problem) << c.port << ": " << problem->text;
    } else {
      ASSERT_TRUE(problem) << c.port;
      EXPECT_EQ(problem->key, c.key) << c.port;
      EXPECT_EQ(problem->text, c.text) << c.port;
    }
  }
}

}  // namespace
}  // namespace tarq::config_rules
