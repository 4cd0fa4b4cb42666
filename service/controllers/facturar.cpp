// Invoicing a note: the request handed to the ERP's automation server, the invoice's PDF and
// XML written into the files folder, and the e-mail to the customer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "controllers/controllers.h"
#include "controllers/mail.h"
#include "controllers/trim.h"
#include "erp/key_lock.h"
#include "erp/leer_xml.h"
#include "erp/tarqx.h"
#include "logger/logger.h"
#include "models/nota_data.h"
#include "models/record.h"
#include "tarq/base64.h"
#include "tarq/path.h"
#include "tarq/platform/durable_file.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/journal.h"

namespace tarq::controllers {
namespace {

// The configuration as the last invoicing reloaded it; reloaded and copied under one lock.
std::mutex g_conf_mutex;
utils::Config g_conf;

utils::Config ReloadConfig() {
  std::lock_guard lock(g_conf_mutex);
  (void)g_conf.Read();  // a failed reload goes on with what the record holds
  return g_conf;
}

// Invoicings of the same note take turns at the ERP: the second goes to it only once the first
// has its answer, so the ERP sees the note already invoiced and refuses it.
utils::KeyLock g_notes_at_the_erp;

Expected<std::string> InvoiceAtTheErp(const models::NotaData& data, const utils::Config& conf) {
  const std::string numdoc = trim(data.Nota.Numdoc);
  std::optional<utils::KeyLock::Hold> turn;
  if (!numdoc.empty()) {
    turn.emplace(g_notes_at_the_erp.Acquire(numdoc, [&numdoc] {
      logger::Println("Nota " + numdoc + ": otra facturación de la misma nota está en curso; " +
                      "esta espera a que termine");
    }));
  }
  return utils::TarqExecute("facturarnota", conf.DirEmpresa, models::ToJson(data));
}

// A name the ERP gave that is not a plain file name inside the files folder counts as none.
std::string SafeName(const std::string& name) {
  if (name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  return name;
}

// Writes the file (a UTF-8 path) whole and flushed to the disk: neither a reader nor a power
// cut ever leaves half an invoice. A failure is logged; the answer does not change.
bool WriteWhole(const std::string& utf8_path, const std::string& bytes) {
  const std::filesystem::path path = PathFromUtf8(utf8_path);
  auto out = platform::DurableFile::Create(PathFromUtf8(utf8_path + ".part"));
  MaybeError err = out ? out->Write(bytes) : out.error();
  if (!err) err = out->Commit(path);
  if (err) logger::Println("No se pudo guardar " + utf8_path + ": " + err->text());
  return !err;
}

// Enters the invoice in the journal, so that the customer can have it sent again at the kiosk.
// The RFC to ask for is the receiver's in the CFDI, else the one the invoice was asked for.
void EnterInJournal(const models::NotaData& data, const std::string& name,
                    const std::string& pdf_path, const std::string& xml_path) {
  utils::Issued entry;
  entry.note = trim(data.Nota.Numdoc);
  if (entry.note.empty()) return;
  const utils::Comprobante cfdi = utils::ReadXMLFromFile(xml_path);
  entry.rfc =
      cfdi.Receptor && !cfdi.Receptor->Rfc.empty() ? cfdi.Receptor->Rfc : trim(data.Cliente.Rfc);
  entry.name = name;
  entry.pdf = pdf_path;
  entry.xml = xml_path;
  entry.recipients = {data.Cliente.Email1, data.Cliente.Email2};
  entry.issued = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  if (auto err = utils::ServiceJournal().Enter(entry)) logger::Println(err->text());
}

}  // namespace

void FacturarNota(http::Context& c) {
  const std::string& body = c.Body();
  utils::Config conf = ReloadConfig();

  models::NotaData data;
  auto json = ParseJson(body, /*whole=*/true);
  if (!json) {
    logger::Println(json.error().text());
  } else if (std::string fault = models::DecodeJson(*json, data); !fault.empty()) {
    logger::Println(fault);
  }
  data.Usertarq = conf.Usertarq;

  auto result = InvoiceAtTheErp(data, conf);
  if (!result) {
    logger::Println(result.error().text());
    c.JSON(500, JsonObject1("error ali: ", result.error().text()));
    return;
  }

  if (data.Cliente.Email1.empty()) data.Cliente.Email1 = settings::PlaceholderEmail();
  if (data.Cliente.Email2.empty()) data.Cliente.Email2 = settings::PlaceholderEmail();

  models::Files files;
  auto answer = ParseJson(*result, /*whole=*/true);
  if (!answer) {
    logger::Println(answer.error().text());
  } else if (std::string fault = models::DecodeJson(*answer, files); !fault.empty()) {
    logger::Println(fault);
  }
  const std::string name = SafeName(files.Name);
  const std::string pdf_path = utils::Dir_files + name + ".pdf";
  const std::string xml_path = utils::Dir_files + name + ".xml";
  if (!name.empty()) {
    const bool pdf = WriteWhole(pdf_path, base64::DecodeLenient(files.Pdf));
    const bool xml = WriteWhole(xml_path, base64::DecodeLenient(files.Xml));
    if (pdf && xml) EnterInJournal(data, name, pdf_path, xml_path);
  }

  const Mailing mailing = SendMail(pdf_path, xml_path, data, conf);
  JsonWriter w;
  w.BeginObject()
      .Member("email", mailing.email1 + ", " + mailing.email2)
      .Member("pdf", "\\files\\" + name + ".pdf")
      .Member("xml", "\\files\\" + name + ".xml")
      .Member("enviado", mailing.sent)       // the kiosk tells the customer when the mail failed
      .Member("pendiente", mailing.pending)  // ... and when it waits in the outbox to follow
      .EndObject();
  c.JSON(200, w.Take());
}

}  // namespace tarq::controllers
