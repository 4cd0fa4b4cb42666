// The rules a configuration must meet for the service to run on it.
#include "tarq/config_rules.h"

#include <charconv>

#include "tarq/rc4.h"

namespace tarq::config_rules {

bool ListenablePort(std::string_view port) {
  unsigned value = 0;
  auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), value);
  return !port.empty() && err == std::errc() && end == port.data() + port.size() && value >= 1 &&
         value <= 65535;
}

std::optional<Problem> FindProblem(const ConfigValues& values, std::string_view password_key) {
  if (values.port.empty()) return Problem{"port", "falta el puerto (\"port\")"};
  if (!ListenablePort(values.port))
    return Problem{"port", "el puerto (\"port\") \"" + std::string(values.port) +
                               "\" no es un número de 1 a 65535"};
  if (values.company_folder.empty())
    return Problem{"dirempresa", "falta la carpeta de la empresa (\"dirempresa\")"};
  if (values.stored_password) {
    auto clear = RevealPassword(*values.stored_password, password_key);
    if (!clear)
      return Problem{"password", "la contraseña SMTP guardada (\"password\") no es válida: " +
                                     clear.error().text()};
  }
  return std::nullopt;
}

}  // namespace tarq::config_rules
