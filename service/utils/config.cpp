// Reading "config.json" into the service's Config, with the SMTP password turned back into
// clear text.
#include "utils/config.h"

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/rc4.h"
#include "tarq/settings.h"
#include "utils/misc.h"

namespace tarq::utils {

MaybeError Config::Read() {
  std::string decode_fault;
  bool password_read = false;
  auto text = ReadFile("config.json");
  if (!text) {
    decode_fault = "invalid argument";
  } else {
    auto json = ParseJson(*text, /*whole=*/false);
    if (!json) {
      decode_fault = json.error().text();
    } else {
      JsonFields smtp("Smtp");
      smtp.Text("host", &Smtp.Host)
          .Text("user", &Smtp.User)
          .Custom("password",
                  [&](const Json& v) -> std::string {
                    if (!v.is_string()) return JsonTypeFault(v, "Smtp", "password", "string");
                    Smtp.Password = v.get<std::string>();
                    password_read = true;
                    return {};
                  })
          .Int32("port", &Smtp.Port);
      JsonFields colors("Colors");
      colors.Text("header", &Colors.Header).Text("body", &Colors.Body);
      JsonFields config("Config");
      config.Text("port", &Port)
          .Text("dirtarq", &DirTarq)
          .Text("dirempresa", &DirEmpresa)
          .Text("usertarq", &Usertarq)
          .Custom("Smtp", [&](const Json& v) { return smtp.Decode(v); })
          .Custom("Colors", [&](const Json& v) { return colors.Decode(v); });
      decode_fault = config.Decode(*json);
    }
  }

  // Only a password taken from the file in this reading is deciphered: one that stayed from an
  // earlier reading is clear already and deciphering it again would garble it.
  if (password_read && !Smtp.Password.empty()) {
    auto clear = RevealPassword(Smtp.Password, settings::PasswordKey());
    if (!clear) {
      CheckErr(clear.error());
      return clear.error();
    }
    Smtp.Password = std::move(*clear);
  }
  if (!decode_fault.empty()) {
    logger::Println(decode_fault);
    return Error("Config.Read() Falla al leer archivo config.json " + decode_fault);
  }
  return std::nullopt;
}

}  // namespace tarq::utils
