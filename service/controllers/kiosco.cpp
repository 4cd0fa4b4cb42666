// Enrollment of a kiosk's browser: the front end posts the secret of its enrollment link and
// gets the kiosk cookie; and the front end's question whether its browser is enrolled.
#include <nlohmann/json.hpp>

#include "controllers/controllers.h"
#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "utils/attempt_limit.h"
#include "utils/kiosk_cookie.h"
#include "utils/kiosks.h"

namespace tarq::controllers {
namespace {

std::string NombreAnswer(std::string_view nombre) { return JsonObject1("nombre", nombre); }

}  // namespace

void AltaKiosco(http::Context& c) {
  const std::string ip = c.ClientIP();
  auto& attempts = utils::EnrollmentAttempts();
  switch (attempts.Check(ip)) {
    case utils::AttemptLimit::Verdict::kTry:
      break;
    case utils::AttemptLimit::Verdict::kRefusedFirst:
      logger::Printf("Alta de kiosco: demasiados intentos desde %s; se rechazan por un minuto",
                     ip.c_str());
      [[fallthrough]];
    case utils::AttemptLimit::Verdict::kRefused:
      c.JSON(429, JsonObject1("msg", "Demasiados intentos; espere un minuto"));
      return;
  }

  std::string secret;
  if (auto body = ParseJson(c.Body(), /*whole=*/true); body && body->is_object()) {
    JsonFields alta("Alta");
    alta.Text("clave", &secret);
    if (!alta.Decode(*body).empty()) secret.clear();
  }
  const auto nombre = secret.empty() ? std::nullopt : utils::ServiceKiosks().Match(secret);
  if (!nombre) {
    attempts.Failed(ip);
    logger::Printf("Alta de kiosco rechazada desde %s: el enlace no es de un kiosco dado de alta",
                   ip.c_str());
    c.JSON(401, JsonObject1("msg", "Enlace de alta no válido"));
    return;
  }
  logger::Printf("Alta de kiosco: \"%s\" desde %s", nombre->c_str(), ip.c_str());
  c.SetHeader("Set-Cookie", utils::KioskSetCookie(secret));
  c.JSON(200, NombreAnswer(*nombre));
}

void GetKiosco(http::Context& c) {
  // Reached only by an enrolled kiosk (router/kiosk_access.h): a cookie is handed back renewed,
  // so a kiosk in daily use never reaches the cookie's end.
  const std::string secret = utils::KioskCookieIn(c.Header("Cookie"));
  const auto nombre = secret.empty() ? std::nullopt : utils::ServiceKiosks().Match(secret);
  if (nombre) c.SetHeader("Set-Cookie", utils::KioskSetCookie(secret));
  c.JSON(200, NombreAnswer(nombre.value_or("")));
}

}  // namespace tarq::controllers
