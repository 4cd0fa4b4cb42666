// "Probar correo" and the outbox's state (see mail_test.h). An account signed in with OAuth
// sends with an access token that its refresh token gets.
#include "mail_test.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mail_sign_in.h"
#include "tarq/mail/send.h"
#include "tarq/path.h"

namespace tarq::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDial = "smtp: dial ";

void Show(Body& b, Element& box, const std::vector<std::string>& lines, bool failed) {
  b.ui.RemoveChildren(box, b.em);
  for (const std::string& line : lines) {
    auto p = b.ui.MakeParagraph(line);
    if (failed) b.ui.AddClass(*p, "text-danger");
    b.ui.AppendChild(box, std::move(p));
  }
}

}  // namespace

std::vector<std::string> FailureLines(const std::string& failure) {
  std::string text = failure;
  // "smtp: dial host:port: reason" is the client's; the installer reads it in Spanish.
  if (text.starts_with(kDial)) text = "No se pudo conectar a " + text.substr(kDial.size());
  // A server's answer of several lines comes as "code first line\nline\n...".
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > 1 && lines[0].size() > 4 &&
      std::isdigit(static_cast<unsigned char>(lines[0][0])))
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = lines[0].substr(0, 4) + lines[i];
  return lines;
}

void btnProbarCorreoClick(Body& b) {
  Ui& ui = b.ui;
  const std::string to = ui.Value(*b.tbTestMail);
  if (to.empty()) {
    Show(b, *b.correoEstado, {"Escriba a qué dirección enviar el correo de prueba."}, true);
    return;
  }
  mail::Account account{
      ui.Value(*b.tbHost),
      static_cast<int>(std::clamp<std::int64_t>(ParsePort(ui.Value(*b.tbPortMail)), 0, 65536)),
      ui.Value(*b.tbUserMail), ui.Value(*b.tbPass)};
  std::error_code here_ec;
  auto access = AccessTokenForTest(b, std::filesystem::current_path(here_ec).string());
  if (!access) {
    Show(b, *b.correoEstado, {access.error().text()}, true);
    return;
  }
  if (*access) account.access_token = std::move(**access);
  mail::Message m;
  m.from = account.username;
  m.reply_to = account.username;
  m.to = {to};
  m.subject = "Prueba de correo del servicio de facturación";
  m.html_body = "<p>Este es un correo de prueba enviado desde TarqConfig con la cuenta " +
                account.username + " por " + account.host + ":" + std::to_string(account.port) +
                ".</p><p>Si lo recibió, las facturas del kiosco saldrán por esta cuenta.</p>";
  auto sent = mail::Send(account, m);
  if (!sent) {
    Show(b, *b.correoEstado, FailureLines(sent.error().text()), true);
    return;
  }
  Show(b, *b.correoEstado, {"Correo de prueba enviado a " + to + "."}, false);
}

void RefreshBandeja(Body& b) {
  std::vector<fs::path> mails;
  std::error_code ec;
  for (fs::directory_iterator it("outbox", ec), end; !ec && it != end; it.increment(ec))
    if (PathToUtf8(it->path().filename()).ends_with(".mail")) mails.push_back(it->path());
  std::vector<std::string> lines;
  if (mails.empty()) {
    lines.push_back("Correos en espera: ninguno.");
  } else {
    // Names start with the second the mail was queued: the smallest is the oldest.
    std::sort(mails.begin(), mails.end());
    lines.push_back("Correos en espera: " + std::to_string(mails.size()) + ".");
    fs::path error = mails.front();
    error.replace_extension(".error");
    std::ifstream in(error, std::ios::binary);
    std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!why.empty()) lines.push_back("Último error del más antiguo: " + why);
  }
  Show(b, *b.bandeja, lines, false);
}

}  // namespace tarq::config
