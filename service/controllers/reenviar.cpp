// Sending a lost invoice again from the kiosk: whether a note was invoiced here and its files
// are still there, and, once the customer has typed the RFC the invoice was made to, its mail
// queued again to the invoice's own addresses (never to one typed at the kiosk) and its files
// offered for download. A few wrong RFCs per note, then the kiosk is refused for a while.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "controllers/controllers.h"
#include "controllers/mail.h"
#include "controllers/trim.h"
#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/mail/address.h"
#include "tarq/path.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/journal.h"

namespace tarq::controllers {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTries = 3;                            // wrong RFCs per note ...
constexpr auto kPenalty = std::chrono::minutes(15);  // ... then refused this long

// Wrong RFCs typed per note.
class WrongTries {
 public:
  bool Refused(const std::string& note) {
    std::lock_guard lock(mutex_);
    auto it = tries_.find(note);
    if (it == tries_.end()) return false;
    if (Clock::now() - it->second.last > kPenalty) {
      tries_.erase(it);
      return false;
    }
    return it->second.count >= kTries;
  }
  void Wrong(const std::string& note) {
    std::lock_guard lock(mutex_);
    Entry& e = tries_[note];
    e.count += 1;
    e.last = Clock::now();
  }
  void Right(const std::string& note) {
    std::lock_guard lock(mutex_);
    tries_.erase(note);
  }

 private:
  struct Entry {
    int count = 0;
    Clock::time_point last{};
  };
  std::mutex mutex_;
  std::map<std::string, Entry> tries_;
};

WrongTries g_wrong;

std::string Canonical(std::string_view rfc) {
  std::string out = trim(rfc);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  return out;
}

bool FilesThere(const utils::Issued& e) {
  std::error_code ec1, ec2;
  return std::filesystem::is_regular_file(PathFromUtf8(e.pdf), ec1) &&
         std::filesystem::is_regular_file(PathFromUtf8(e.xml), ec2);
}

// An invoice that can be sent again: in the journal, with its files and an RFC to ask for.
std::optional<utils::Issued> Resendable(const std::string& note) {
  if (note.empty()) return std::nullopt;
  auto entry = utils::ServiceJournal().Find(note);
  if (!entry || entry->rfc.empty() || !FilesThere(*entry)) return std::nullopt;
  return entry;
}

// The customer's addresses among the invoice's, the placeholder left out.
std::vector<std::string> CustomerAddresses(const utils::Issued& e) {
  const std::string placeholder = settings::PlaceholderEmail();
  std::vector<std::string> out;
  for (const auto& a : e.recipients)
    if (!a.empty() && a != placeholder && std::find(out.begin(), out.end(), a) == out.end())
      out.push_back(a);
  return out;
}

constexpr std::string_view kNone = "No hay una factura de esta nota disponible en este equipo";

}  // namespace

void GetFacturaNota(http::Context& c) {
  auto entry = Resendable(trim(c.Param("numdoc")));
  if (!entry) {
    c.JSON(404, JsonObject1("msg", kNone));
    return;
  }
  JsonWriter w;
  w.BeginObject().Member("correo", !CustomerAddresses(*entry).empty()).EndObject();
  c.JSON(200, w.Take());
}

void ReenviarFactura(http::Context& c) {
  const std::string note = trim(c.Param("numdoc"));
  if (g_wrong.Refused(note)) {
    c.JSON(429, JsonObject1("msg", "Demasiados intentos con esta nota. Pida ayuda en caja."));
    return;
  }
  auto entry = Resendable(note);
  if (!entry) {
    c.JSON(404, JsonObject1("msg", kNone));
    return;
  }
  std::string rfc;
  if (auto json = ParseJson(c.Body(), /*whole=*/true); json) {
    JsonFields fields("Reenvio");
    fields.Text("rfc", &rfc);
    (void)fields.Decode(*json);  // a member of the wrong type leaves the RFC empty
  }
  if (Canonical(rfc).empty() || Canonical(rfc) != Canonical(entry->rfc)) {
    g_wrong.Wrong(note);
    logger::Println("Nota " + note + ": reenvío de la factura con un RFC que no coincide");
    c.JSON(403, JsonObject1("msg", "El RFC no coincide"));
    return;
  }
  g_wrong.Right(note);
  const std::vector<std::string> customer = CustomerAddresses(*entry);
  Mailing mailing;
  if (!customer.empty()) {
    utils::Config conf;
    (void)conf.Read();  // a failed reading is logged; its values are used
    mailing = MailInvoice(entry->pdf, entry->xml, entry->recipients, note, conf, /*resend=*/true);
  }
  std::string shown;
  for (const auto& a : customer) shown += (shown.empty() ? "" : ", ") + mail::MaskAddress(a);
  JsonWriter w;
  w.BeginObject()
      .Member("email", shown)
      .Member("pdf", "\\files\\" + entry->name + ".pdf")
      .Member("xml", "\\files\\" + entry->name + ".xml")
      .Member("enviado", mailing.sent)
      .Member("pendiente", mailing.pending)
      .EndObject();
  c.JSON(200, w.Take());
}

}  // namespace tarq::controllers
