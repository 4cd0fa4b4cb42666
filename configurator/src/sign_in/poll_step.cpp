// The device flow's reaction to each poll answer (see poll_step.h).
#include "sign_in/poll_step.h"

namespace tarq::config::sign_in {
namespace {

// Maps one answer of the token endpoint to the device flow's next move: wait, signed in or stop,
// with the interval to use and a Spanish message. It keeps no state, so a slower pace lasts only
// if the caller passes the returned interval back in with the next answer.
std::string Said(const oauth::TokenAnswer& answer) {
  std::string said = answer.error;
  if (!answer.text.empty()) said += (said.empty() ? "" : ": ") + answer.text;
  return said;
}

}  // namespace

std::string NoRefreshTokenText(std::string_view provider) {
  return std::string(provider) +
         " no entregó un token de renovación: el servicio no podría renovar el acceso. Revise "
         "que la aplicación registrada tenga el permiso offline_access (Microsoft) o acceso "
         "sin conexión (Google) e inicie sesión de nuevo.";
}

PollStep NextPollStep(const oauth::TokenAnswer& answer, std::chrono::seconds interval,
                      std::string_view provider) {
  using oauth::TokenOutcome;
  using Next = PollStep::Next;
  const std::string p(provider);
  switch (answer.outcome) {
    case TokenOutcome::kGranted:
      // A grant alone is not enough: without a refresh token the flow stops here, though the
      // access was approved.
      if (answer.tokens.refresh_token.empty())
        return {Next::kStop, interval, NoRefreshTokenText(p)};
      return {Next::kSignedIn, interval, ""};
    case TokenOutcome::kPending:
      return {Next::kWait, interval, ""};
    case TokenOutcome::kSlowDown: {
      // The pace must drop even when the provider names no longer interval. From 5 s, an answer of
      // 15 gives 15, while an answer of 0 or 5 gives 5 + 5 = 10.
      const auto slower =
          answer.interval > interval ? answer.interval : interval + std::chrono::seconds(5);
      return {Next::kWait, slower, ""};
    }
    case TokenOutcome::kExpired:
      return {Next::kStop, interval,
              "El código venció antes de que se autorizara. Pulse de nuevo «Iniciar sesión con " +
                  p + "» para recibir otro."};
    case TokenOutcome::kDenied:
      return {Next::kStop, interval,
              "Se negó el permiso en la página de " + p +
                  ": sin él el servicio no puede enviar correo con esa cuenta."};
    case TokenOutcome::kInvalidGrant:
    case TokenOutcome::kRefused:
      return {Next::kStop, interval, p + " no aceptó el inicio de sesión (" + Said(answer) + ")."};
    case TokenOutcome::kFailed:
      // A network that fails for a moment does not end the sign-in: the code stays good until
      // it expires, and the next poll may get through.
      return {Next::kWait, interval,
              "Sin respuesta de " + p + " (" + answer.text + "); se vuelve a intentar."};
  }
  // Reached only by an outcome value outside the cases above; stopping keeps the flow from polling
  // on after an answer it can't read.
  return {Next::kStop, interval, p + " respondió algo que no se entiende."};
}

}  // namespace tarq::config::sign_in
