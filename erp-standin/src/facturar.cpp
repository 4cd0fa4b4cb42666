// The invoicing of a note (see facturar.h).
#include "facturar.h"

#include <cctype>
#include <cmath>

#include "company.h"
#include "note_lock.h"
#include "pdf.h"
#include "request.h"
#include "tarq/base64.h"
#include "tarq/json_writer.h"

namespace tarq::standin {
namespace {

// Without the early return, a text of only blanks would pass npos to substr as the start, which
// throws; it gives "" instead.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Characters, not bytes: "Ñ" and "&" may appear in an RFC.
std::size_t Utf8Length(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once. "Ñ"
  // is the two bytes C3 91 and adds 1.
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The whole trimmed text must be a number: "12x" stops at 2 of 3 characters and fails. Half a cent
// of slack absorbs binary rounding, so "125.50" matches 125.5 while "125.51" does not.
bool SameAmount(const std::string& posted, double stored) {
  try {
    std::size_t used = 0;
    const double value = std::stod(Trim(posted), &used);
    return used == Trim(posted).size() && std::fabs(value - stored) < 0.005;
  } catch (const std::exception&) {
    // stod throws on text that is no number and on values out of range; both count as a mismatch,
    // not as a failure of the request.
    return false;
  }
}

const char* StatusWord(int status) {
  switch (status) {
    case 1:
      return "CANCELADA";
    case 2:
    case 3:
      return "DEVUELTA";
    case 4:
    case 5:
      return "FACTURADA";
    default:
      return "en un estado que no permite facturarla";
  }
}

// Shared by the checks before and after locking, so both refusals read alike: note 123 with status
// 4 gives "La nota 123 se encuentra FACTURADA (estado 4)".
std::string StatusRefusal(const std::string& numdoc, int status) {
  return "La nota " + numdoc + " se encuentra " + StatusWord(status) + " (estado " +
         std::to_string(status) + ")";
}

// The first difference between the posted note and the stored one, "" when they agree.
std::string Difference(const InvoiceRequest& r, const StoredNote& note,
                       const std::vector<StoredItem>& items) {
  // Only the posted side is trimmed, since the stored texts already come back trimmed.
  if (Trim(r.nota.numcli) != note.numcli) return "cliente";
  if (!SameAmount(r.nota.importe, note.importe)) return "importe";
  // The counts must agree before the loop, which uses one index for both lists.
  if (r.nota.partidas.size() != items.size()) return "número de partidas";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PostedItem& p = r.nota.partidas[i];
    if (Trim(p.numart) != items[i].numart) return "artículo de la partida " + std::to_string(i + 1);
    if (!SameAmount(p.cant, items[i].cant))
      return "cantidad de la partida " + std::to_string(i + 1);
    if (!SameAmount(p.precio, items[i].precio))
      return "precio de la partida " + std::to_string(i + 1);
  }
  return "";
}

// Letters, digits, "-" and "_" only: the name becomes a file name on the kiosk's side.
std::string FileName(std::string name) {
  // The cast matters because isalnum is undefined for negative char values. In the "C" locale each
  // byte of a multi-byte character becomes its own "_", so "Ñ" turns into "__".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name;
}

}  // namespace

// Cheap checks on the request and the tables come first, then the lock, then the documents, and
// the status is written last. Any refusal up to that write leaves docum unchanged.
Expected<std::string> FacturarNota(const std::filesystem::path& dir, const std::string& json,
                                   CfdiNaming naming) {
  auto request = ParseInvoiceRequest(json);
  if (!request) return Error("Los datos de la nota no se pueden leer: " + request.error().text());
  const std::string numdoc = Trim(request->nota.numdoc);
  if (numdoc.empty()) return Error("La solicitud no indica el número de nota");

  auto found = FindNote(dir, numdoc);
  if (!found) return Error("No se pudo leer docum: " + found.error().text());
  // The outer test above caught a failed read; an empty optional means the table was read and
  // holds no such number.
  if (!*found) return Error("No existe la nota " + numdoc);
  const StoredNote note = **found;
  // FindNote falls back to another kind of document with the same number, so the type has to be
  // checked here.
  if (note.tipodoc != "N") return Error("El documento " + numdoc + " no es una nota de venta");
  // An early refusal without the lock; the status that decides is read again once the record is
  // locked.
  if (note.status != 0) return Error(StatusRefusal(numdoc, note.status));

  const std::string rfc = Trim(request->cliente.rfc);
  if (const std::size_t n = Utf8Length(rfc); n != 12 && n != 13)
    return Error("El RFC del cliente (" + rfc + ") debe tener 12 o 13 caracteres");
  // Written back because BuildInvoice copies the RFC from the request, and the invoice should
  // carry the text that was checked.
  request->cliente.rfc = rfc;

  auto items = ReadItems(dir, note);
  if (!items) return Error("No se pudo leer movim: " + items.error().text());
  if (items->empty()) return Error("La nota " + numdoc + " no tiene partidas");
  if (const std::string diff = Difference(*request, note, *items); !diff.empty())
    return Error("La nota enviada no coincide con la registrada en el ERP (" + diff + ")");
  auto company = ReadCompany(dir);
  if (!company) return Error("No se pudo leer cia: " + company.error().text());

  // From here on the note's record is ours: a second invoicing waits, then sees status 4.
  auto lock = NoteLock::Acquire(TablePath(dir, "docum"), note.record);
  if (!lock) return lock.error();
  // Another invoicing may have finished between the first status check and the lock, so the
  // earlier value in note.status can be out of date.
  auto status = lock->Status();
  if (!status) return status.error();
  if (*status != 0) return Error(StatusRefusal(numdoc, *status));

  const Invoice invoice = BuildInvoice(*request, note, *items, *company, std::time(nullptr));
  const std::string xml = CfdiXml(invoice, naming);
  // The PDF is made before the note is marked: if it fails, the status is still 0 and the note can
  // be invoiced again.
  auto pdf = InvoicePdf(invoice);
  if (!pdf) return pdf.error();
  if (auto err = lock->SetStatus(4)) return *err;

  JsonWriter out;
  out.BeginObject()
      .Member("Name", FileName(invoice.serie + invoice.folio + "-" + invoice.uuid))
      .Member("PDF", base64::Encode(*pdf))
      .Member("XML", base64::Encode(xml))
      .EndObject();
  return out.Take();
}

}  // namespace tarq::standin
