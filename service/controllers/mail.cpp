// The invoice e-mail: the CFDI's data in the template, both files attached, sent through the
// configured SMTP account.
#include "controllers/mail.h"

#include <algorithm>
#include <mutex>

#include "controllers/text.h"
#include "controllers/trim.h"
#include "erp/leer_xml.h"
#include "logger/logger.h"
#include "tarq/mail/address.h"
#include "tarq/mail/send.h"
#include "tarq/settings.h"
#include "tarq/strings.h"
#include "tarq/text_codec.h"
#include "utils/mail_settings.h"
#include "utils/misc.h"
#include "utils/service_outbox.h"

namespace tarq::controllers {
namespace {

bool IsAsciiWord(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE (but not U+00D7, the multiplication sign) have small letters 0x20 above.
      auto n = static_cast<unsigned char>(out[i + 1]);
      if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
      ++i;
    }
  }
  return out;
}

std::string DataText(const utils::Comprobante& cfdi) {
  const auto& tfd = cfdi.Complemento->TimbreFiscalDigital;
  return "<b>Emisor:</b> " + NameCase(cfdi.Emisor->Nombre) + ", <b>RFC</b>: " + cfdi.Emisor->Rfc +
         "<br><b>Receptor:</b> " + NameCase(cfdi.Receptor->Nombre) +
         ", <b>RFC</b>: " + cfdi.Receptor->Rfc + "<br><b>Folio:</b> " + cfdi.Serie + cfdi.Folio +
         "<br><b>UUID:</b> " + (tfd ? tfd->UUID : std::string());
}

}  // namespace

std::string NameCase(std::string_view text) {
  std::string lower = ToLower(text);
  std::string out;
  out.reserve(lower.size());
  bool at_start = true;
  for (std::size_t i = 0; i < lower.size();) {
    char32_t cp = 0;
    std::size_t n = text::DecodeUtf8(lower, i, &cp);
    if (n == 0) {  // a byte that is not UTF-8 is neither a letter nor a space
      cp = 0xFFFD;
      n = 1;
    }
    std::string_view ch(lower.data() + i, n);
    out += at_start ? ToUpper(ch) : std::string(ch);
    at_start = cp < 0x80 ? !IsAsciiWord(static_cast<unsigned char>(cp)) : IsUnicodeSpace(cp);
    i += n;
  }
  return out;
}

std::string SetTpl() {
  auto text = utils::ReadFile(utils::Dir_templates + "email.html");
  if (!text) {
    logger::Println(text.error().text());
    return {};
  }
  return std::move(*text);
}

Mailing SendMail(const std::string& pdf_path, const std::string& xml_path,
                 const models::NotaData& data, const utils::Config& conf) {
  return MailInvoice(pdf_path, xml_path, {data.Cliente.Email1, data.Cliente.Email2},
                     trim(data.Nota.Numdoc), conf, /*resend=*/false);
}

Mailing MailInvoice(const std::string& pdf_path, const std::string& xml_path,
                    const std::vector<std::string>& to, const std::string& note,
                    const utils::Config& conf, bool resend) {
  Mailing outcome{to.size() > 0 ? to[0] : std::string(), to.size() > 1 ? to[1] : std::string()};
  utils::Comprobante cfdi = utils::ReadXMLFromFile(xml_path);
  if (!cfdi.Emisor || !cfdi.Receptor || !cfdi.Complemento) {
    logger::Println("No se puede componer el correo: el CFDI " + xml_path +
                    " no tiene Emisor, Receptor o Complemento");
    return outcome;
  }
  mail::Message m;
  m.from = conf.Smtp.User;
  m.reply_to = conf.Smtp.User;
  m.to = to;
  m.subject = "Factura: " + cfdi.Serie + cfdi.Folio + " - " + cfdi.Emisor->Nombre;
  m.html_body = ReplaceAll(SetTpl(), "{{data}}", DataText(cfdi));
  m.attachments = {pdf_path, xml_path};
  auto envelope = mail::EnvelopeOf(m);
  if (auto err = mail::CheckHeaderValues(m); err || !envelope) {
    logger::Println(err ? err->text() : envelope.error().text());  // this mail can never go
    return outcome;
  }
  // The placeholder stands for a missing address: a mail only for it reaches no one.
  const std::string placeholder = settings::PlaceholderEmail();
  auto for_the_customer = [&](const std::string& address) { return address != placeholder; };
  if (resend) {  // a mail sent again goes to the customer's own addresses alone
    std::erase(envelope->recipients, placeholder);
    if (envelope->recipients.empty()) return outcome;
  }
  const mail::CompositionDetails details = mail::FreshCompositionDetails();
  mail::Outbox& outbox = utils::ServiceOutbox();
  // A mail of the note still waiting for these addresses reaches them when it goes: another
  // beside it would deliver the invoice twice.
  static std::mutex resend_put;
  std::unique_lock one_resend(resend_put, std::defer_lock);
  if (resend) {
    one_resend.lock();
    if (outbox.Owes(note, envelope->recipients)) {
      logger::Println("Nota " + note + ": su factura espera ya en la bandeja de salida");
      outcome.pending = true;
      return outcome;
    }
  }
  auto kept = outbox.Put(*envelope, m, details, note);
  if (one_resend.owns_lock()) one_resend.unlock();
  if (!kept) logger::Println(kept.error().text());  // then one try straight from the files
  // The kiosk waits for the first try a few seconds at most; past them the try goes on, and the
  // outbox takes care of what it leaves.
  auto first =
      kept ? outbox.TryNow(*kept) : outbox.TryUnkept(*envelope, [m, details](mail::Writer& w) {
        return mail::WriteMessage(m, details, w);
      });
  auto outcome_of_try = first->WaitFor(utils::KioskMailWait());
  // Only a kept mail is pending: one that could not be kept gets this try alone.
  if (!outcome_of_try) {
    outcome.pending = kept && std::any_of(envelope->recipients.begin(), envelope->recipients.end(),
                                          for_the_customer);
    return outcome;
  }
  outcome.sent = std::any_of(outcome_of_try->delivered.begin(), outcome_of_try->delivered.end(),
                             for_the_customer);
  outcome.pending =
      kept && std::any_of(outcome_of_try->owed.begin(), outcome_of_try->owed.end(),
                          [&](const mail::Refusal& r) { return for_the_customer(r.address); });
  return outcome;
}

}  // namespace tarq::controllers
