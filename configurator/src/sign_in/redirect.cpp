// Reading the loopback redirect (see redirect.h).
#include "sign_in/redirect.h"

#include "sign_in/state.h"
#include "tarq/strings.h"

namespace tarq::config::sign_in {
namespace {

// Takes apart the request target that the browser brings back, decides whether it belongs to the
// running sign-in, and writes the page the browser then shows. The query becomes a map first;
// ReadRedirect then tests the state before it looks at an error or a code. The resulting outcome
// carries the text that RedirectPage shows for a refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded: "+" is a blank, "%XX" a byte; a stray "%" stays itself.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // In "%2B" the digits give 2 * 16 + 11 = 43, the byte for "+". The decoded byte is not
      // looked at again, so it stays a plus and does not become a blank.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Get(const std::map<std::string, std::string, std::less<>>& query,
                std::string_view name) {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string, std::less<>> QueryOf(std::string_view target) {
  std::map<std::string, std::string, std::less<>> query;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  // A fragment is no part of the query; without a "#", `find` gives npos and the whole rest is
  // kept.
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    // Pairs are split before decoding, so an encoded "&" or "=" stays inside its value. Only the
    // first "=" separates: "a=b=c" gives "b=c" for "a", and "a" alone gives "".
    const std::size_t eq = pair.find('=');
    std::string name = FormDecode(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1));
    query.emplace(std::move(name), std::move(value));  // the first one counts
  }
  return query;
}

RedirectOutcome ReadRedirect(std::string_view target, std::string_view state,
                             std::string_view provider) {
  const auto query = QueryOf(target);
  RedirectOutcome out;
  // A missing state reads as "" and fails here too, leaving the outcome kForeign, so its error or
  // code is never used.
  if (!SameState(state, Get(query, "state"))) return out;  // not this sign-in's
  const std::string error = Get(query, "error");
  const std::string p(provider);
  if (error == "access_denied") {
    out.kind = RedirectOutcome::Kind::kRefused;
    out.failure = "Se negó el permiso en la página de " + p +
                  ": sin él el servicio no puede enviar correo con esa cuenta.";
  } else if (!error.empty()) {
    out.kind = RedirectOutcome::Kind::kRefused;
    const std::string description = Get(query, "error_description");
    out.failure = p + " no autorizó el inicio de sesión (" + error +
                  (description.empty() ? "" : ": " + description) + ").";
  } else if (const std::string code = Get(query, "code"); code.empty()) {
    out.kind = RedirectOutcome::Kind::kRefused;
    out.failure = "La respuesta de " + p + " no trae el código de autorización.";
  } else {
    out.kind = RedirectOutcome::Kind::kCode;
    out.code = code;
  }
  return out;
}

std::string RedirectPage(const RedirectOutcome& outcome) {
  std::string text;
  switch (outcome.kind) {
    case RedirectOutcome::Kind::kForeign:
      text = "Esta respuesta no corresponde al inicio de sesión en curso en TarqConfig.";
      break;
    case RedirectOutcome::Kind::kCode:
      text = "TarqConfig recibió la autorización. Cierre esta pestaña y vuelva a TarqConfig.";
      break;
    case RedirectOutcome::Kind::kRefused:
      text = outcome.failure + " Vuelva a TarqConfig.";
      break;
  }
  // A failure text can hold the error and description taken from the address, so it must be
  // escaped before it enters the HTML.
  return "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>TarqConfig"
         "</title></head><body><p>" +
         EscapeHtml(text) + "</p></body></html>";
}

}  // namespace tarq::config::sign_in
