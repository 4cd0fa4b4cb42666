// Writes one company's ERP tables. Keys are right-aligned in their fields as the ERP keeps
// them (customer 5, branch 10, article and code 20, note type 2 + number 10, so that the
// note key is " N" and the folio right-aligned in 10), texts are Windows-1252. Like the ERP,
// each table keeps a structural compound index (.cdx) with tags on the keys it is looked up by.
#include "company.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>

#include "cp1252.h"
#include "progress.h"
#include "tarq/dbf/writer.h"

namespace tarq::sample {
namespace {

namespace fs = std::filesystem;
using dbf::FieldSpec;
using dbf::Value;

// These four makers fix name, type letter, width and decimals in one place. Dates are 8 wide and
// logicals 1, so only character and numeric fields take a length.
FieldSpec C(std::string name, int length) { return {std::move(name), 'C', length, 0}; }
FieldSpec N(std::string name, int length, int decimals = 0) {
  return {std::move(name), 'N', length, decimals};
}
FieldSpec D(std::string name) { return {std::move(name), 'D', 8, 0}; }
FieldSpec L(std::string name) { return {std::move(name), 'L', 1, 0}; }

// One table being written; errors name the table.
class Table {
 public:
  // The constructor is private, so a Table exists only once its writer was created. A failure
  // comes back as an Error that starts with the file name.
  static Expected<Table> Create(const fs::path& path, std::vector<FieldSpec> fields,
                                std::vector<dbf::IndexTagSpec> tags = {}) {
    dbf::TableSpec spec;
    spec.format = dbf::Format::kVisualFoxPro;
    spec.code_page_mark = 0x03;  // Windows-1252
    spec.fields = std::move(fields);
    spec.index_tags = std::move(tags);
    auto writer = dbf::TableWriter::Create(path, std::move(spec));
    if (!writer) return Error(path.filename().string() + ": " + writer.error().text());
    return Table(path.filename().string(), std::move(*writer));
  }

  // Values are taken in the order of the field list given to Create. Nothing here matches them by
  // name, so a field added, dropped or moved needs the same change in each Append call for that
  // table.
  MaybeError Append(const std::vector<Value>& values, bool deleted = false) {
    if (auto err = writer_.AppendRecord(values, deleted)) return Error(name_ + ": " + err->text());
    return std::nullopt;
  }

  // Errors of finishing the table come back here, so the functions below check or return this
  // result instead of dropping the Table silently.
  MaybeError Close() {
    if (auto err = writer_.Close()) return Error(name_ + ": " + err->text());
    return std::nullopt;
  }

 private:
  Table(std::string name, dbf::TableWriter writer)
      : name_(std::move(name)), writer_(std::move(writer)) {}
  std::string name_;
  dbf::TableWriter writer_;
};

// Text converts from UTF-8 but adds no padding. Key pads on the left but converts nothing, so its
// input has to be plain ASCII.
Value Text(std::string_view utf8) { return ToCp1252(utf8); }
Value Key(std::string_view text, std::size_t width) { return RightAligned(text, width); }
// Takes the integer literals used below as double, so Num(0) and Num(precio) put the same kind of
// number into a Value.
Value Num(double value) { return value; }
Value Int(std::int64_t value) { return value; }

// Rounds to cents with halves going away from zero: 2.125 becomes 2.13 and -2.125 becomes -2.13.
double Round2(double value) { return std::round(value * 100.0) / 100.0; }

// Dates are relative to the moment of the run, so the same data written on another day carries
// other dates. The day is counted in UTC, which near midnight can differ from the local calendar.
dbf::Date DaysAgo(int days) {
  using namespace std::chrono;
  // The parameter hides the type of the same name, hence the spelled-out std::chrono::days.
  const year_month_day ymd{floor<std::chrono::days>(system_clock::now()) - std::chrono::days(days)};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// WriteCompany uses this to choose who may own a made-up note. Six address fields count; colonia,
// rfc and the emails do not. Made-up customers pass, as MadeUpCustomer fills all six.
bool AddressComplete(const Customer& c) {
  return !c.cp.empty() && !c.calle.empty() && !c.numext.empty() && !c.ciudad.empty() &&
         !c.estado.empty() && !c.pais.empty();
}

// Made-up customers and articles for large companies, built from a few name parts.
constexpr std::array kNombres{"ANA",   "JOSE",   "LUIS",  "MARIA", "JUAN", "SOFIA",
                              "PEDRO", "CARMEN", "JORGE", "ELENA", "RAUL", "LAURA"};
// MadeUpCustomer reads the first two letters of a surname for the rfc, so an entry needs at least
// two characters, and ASCII ones, since single bytes are copied.
constexpr std::array kApellidos{"GARCIA",  "LOPEZ",   "MARTINEZ", "RODRIGUEZ", "PEREZ",
                                "SANCHEZ", "RAMIREZ", "TORRES",   "FLORES",    "RIVERA",
                                "GOMEZ",   "DIAZ",    "CRUZ",     "MORALES",   "ORTIZ"};
constexpr std::array kCosas{"TORNILLO", "TUERCA", "RONDANA",    "TAQUETE", "BROCA",
                            "LIJA",     "CLAVO",  "ABRAZADERA", "BISAGRA", "CADENA"};
constexpr std::array kMedidas{"1/8", "3/16", "1/4", "5/16", "3/8", "1/2", "5/8", "3/4", "1"};

// The generator is shared with the articles and notes that follow, so a draw added or removed here
// also changes what those get. Fields not set here, such as nomcomer, telefono and branches, stay
// empty.
Customer MadeUpCustomer(std::uint64_t n, std::mt19937_64& rng) {
  Customer c;
  c.numcli = std::to_string(n);
  const char* nombre = kNombres[rng() % kNombres.size()];
  const char* ap1 = kApellidos[rng() % kApellidos.size()];
  const char* ap2 = kApellidos[rng() % kApellidos.size()];
  c.nomcli = std::string(nombre) + " " + ap1 + " " + ap2;
  char rfc[16];
  // Four letters, six date digits and three hex digits give 13 characters, the width of the rfc
  // field. GARCIA LOPEZ, ANA with n = 100 begins with GALA and ends in 064. Days stop at 28 so
  // that the date exists in any month, and n % 4096 keeps the tail to three digits.
  std::snprintf(rfc, sizeof rfc, "%c%c%c%c%02d%02d%02d%03X", ap1[0], ap1[1], ap2[0], nombre[0],
                static_cast<int>(60 + rng() % 40), static_cast<int>(1 + rng() % 12),
                static_cast<int>(1 + rng() % 28), static_cast<unsigned>(n % 4096));
  c.rfc = rfc;
  c.email1 = "cliente" + std::to_string(n) + "@correo.example";
  c.calle = "CALLE " + std::string(kApellidos[rng() % kApellidos.size()]);
  c.numext = std::to_string(1 + rng() % 3000);
  c.colonia = "CENTRO";
  // Gives 64000 to 64998, so the text has the five digits that the cp field holds.
  c.cp = std::to_string(64000 + rng() % 999);
  c.numzona = "1";
  c.ciudad = "MONTERREY";
  c.estado = "NUEVO LEON";
  c.pais = "MEXICO";
  return c;
}

// The number makes both code and description distinct: n = 100000 gives codigo 7509000100000 and a
// name ending in "MODELO 100000", even when two articles draw the same thing and size. excento
// stays false and codigos empty, so these articles are taxed and add no rows to codigos.dbf.
Article MadeUpArticle(std::uint64_t n, std::mt19937_64& rng) {
  Article a;
  a.numart = std::to_string(n);
  a.codigo = std::to_string(7509000000000ULL + n);
  a.desc = std::string(kCosas[rng() % kCosas.size()]) + " " + kMedidas[rng() % kMedidas.size()] +
           " MODELO " + std::to_string(n);
  a.marca = "GENERICA";
  a.unidad = "PZA";
  // Prices run from 1.00 to 2000.99 in whole cents.
  a.precio = Round2(1.0 + static_cast<double>(rng() % 200000) / 100.0);
  return a;
}

// A note is one docum record plus one movim record per item, so NoteWriter gets both tables
// together.
struct Tables {
  Table docum, movim;
};

// The state of the note writing: the articles by number and the running counts.
class NoteWriter {
 public:
  // Both arguments are kept by reference and must outlive the writer. The articles must not be
  // reordered or renumbered afterwards, because the lookup stores their positions.
  NoteWriter(Tables& tables, const std::vector<Article>& articles)
      : tables_(tables), articles_(articles) {
    for (std::size_t i = 0; i < articles_.size(); ++i)
      by_numart_.emplace_back(articles_[i].numart, i);
    // Find's binary search relies on this order. It is text order, so "100000" comes before "99",
    // which does no harm because Find compares in the same way.
    std::sort(by_numart_.begin(), by_numart_.end());
  }

  // Items go to movim first while the totals add up, then docum gets the one record that holds
  // those totals. Any append error returns at once, and WriteCompany gives up the company on it.
  MaybeError Write(const ShowcaseNote& note, int days_ago, const std::string& hora) {
    double importe = 0, iva = 0, costo = 0;
    int numpar = 0;
    const std::string tipodoc = RightAligned(note.tipodoc, 2);
    for (const Line& line : note.lines) {
      // A null result is an expected case, not an error: the item is still written, with unit PZA
      // and 16 percent tax.
      const Article* art = Find(line.numart);
      // An item whose article is gone from arts keeps a price of its own.
      const double precio = art ? art->precio : 100.0;
      // Each item is rounded before it is summed, so importe equals the sum of rounded items.
      // Three pieces at 9.99 less 10 percent are 26.973, which counts as 26.97.
      const double neto = Round2(line.cant * precio * (1 - line.pjedesc / 100.0));
      importe += neto;
      // The tax is summed unrounded and rounded once for docum; the 26.97 above adds 4.3152. Only
      // a known exempt article adds none, in step with the 0 or 16 written to the item's
      // impuesto1.
      if (!(art && art->excento)) iva += neto * 0.16;
      // The cost is 65 percent of the price before discount, so a discounted item costs as much as
      // one sold in full.
      costo += line.cant * precio * 0.65;
      // Raised before the record is built, so items are numbered from 1 within their note.
      ++numpar;
      // The twenty values follow MovimFields one for one. The three costs are fixed shares of the
      // price: an article at 100.00 gets costo 65, costo2 70 and costopro 66.
      if (auto err = tables_.movim.Append({
              tipodoc,
              Key(note.folio, 10),
              Int(numpar),
              Key(line.numart, 20),
              Num(precio),
              Num(Round2(precio * 0.65)),
              Num(Round2(precio * 0.7)),
              Num(Round2(precio * 0.66)),
              Num(line.cant),
              Num(line.pjedesc),
              Num(art && art->excento ? 0 : 16),
              Num(0),
              Text(art ? art->unidad : "PZA"),
              Text(""),
              Num(0),
              Num(0),
              Num(0),
              Text(""),
              Text(""),
              Text(""),
          }))
        return err;
      ++items_;
    }
    // The values follow DocumFields one for one. importe is the sum before tax, with the tax apart
    // in impuesto1. Item discounts are already taken off importe, so the note's own discount
    // fields stay 0. A note without a branch gets ten spaces in numclisuc, because Key pads an
    // empty text to the full width.
    if (auto err = tables_.docum.Append({
            tipodoc,
            Key(note.folio, 10),
            Key("1", 5),
            DaysAgo(days_ago),
            DaysAgo(days_ago),
            Key(note.numcli, 5),
            Text("P"),
            Text("01 EFECTIVO"),
            Num(1),
            Text(""),
            Num(0),
            DaysAgo(days_ago),
            Key("1", 5),
            Num(Round2(importe)),
            Num(0),
            Num(0),
            Num(0),
            Num(0),
            Num(0),
            Num(Round2(iva)),
            Num(0),
            Num(0),
            Num(0),
            Num(Round2(costo)),
            Num(Round2(costo * 1.05)),
            Num(Round2(costo * 1.02)),
            Key("2", 5),
            Text(hora),
            false,
            true,
            Num(1),
            Key(note.numclisuc, 10),
            Int(note.status),
            Text(note.status == 1 ? "CANCELADA POR EL CLIENTE" : ""),
        }))
      return err;
    // Reached only once the items and the docum record are appended, so notes() counts complete
    // notes.
    ++notes_;
    return std::nullopt;
  }

  std::uint64_t notes() const { return notes_; }
  std::uint64_t items() const { return items_; }

 private:
  // Returns null for an unknown number. The pointer leads into the caller's article list.
  const Article* Find(const std::string& numart) const {
    // Position 0 makes this the smallest possible pair for the number, so the search lands on its
    // first entry, or else on the next greater number or the end; both outcomes are tested below.
    // If a number occurs twice, the earlier article in the list wins.
    auto it = std::lower_bound(by_numart_.begin(), by_numart_.end(),
                               std::pair<std::string, std::size_t>(numart, 0));
    if (it == by_numart_.end() || it->first != numart) return nullptr;
    return &articles_[it->second];
  }

  Tables& tables_;
  const std::vector<Article>& articles_;
  // Pairs of article number and position in articles_, sorted by the constructor.
  std::vector<std::pair<std::string, std::size_t>> by_numart_;
  std::uint64_t notes_ = 0, items_ = 0;
};

// The widths of tipodoc and numdoc shape the index key tipodoc+numdoc: 2 + 10 bytes, such as " N"
// followed by "    100001". Write pads to the same widths, so they have to change together.
std::vector<FieldSpec> DocumFields() {
  return {C("tipodoc", 2),        C("numdoc", 10),
          C("numalm", 5),         D("fecha"),
          D("fechacapt"),         C("numcli", 5),
          C("divisa", 1),         C("formapago", 20),
          N("tc", 10, 4),         C("datosfe", 100),
          N("pjedesc", 6, 2),     D("fechapago"),
          C("numvend", 5),        N("importe", 14, 2),
          N("descuento", 14, 2),  N("descuento1", 14, 2),
          N("descuento2", 14, 2), N("descuento3", 14, 2),
          N("descuento4", 14, 2), N("impuesto1", 14, 2),
          N("impuesto2", 14, 2),  N("retencion1", 14, 2),
          N("retencion2", 14, 2), N("costo", 14, 2),
          N("costo2", 14, 2),     N("costopro", 14, 2),
          C("numuser", 5),        C("hora", 8),
          L("factdiaria"),        L("fueticket"),
          N("cantimpr", 3),       C("numclisuc", 10),
          N("status", 3),         C("obs", 60)};
}

// The first two fields repeat those of docum in type and width, so that an item has the same key
// as its note. Prices keep four decimals and quantities three.
std::vector<FieldSpec> MovimFields() {
  return {C("tipodoc", 2),     C("numdoc", 10),    N("numpar", 5),       C("numart", 20),
          N("precio", 14, 4),  N("costo", 14, 4),  N("costo2", 14, 4),   N("costopro", 14, 4),
          N("cant", 12, 3),    N("pjedesc", 6, 2), N("impuesto1", 6, 2), N("impuesto2", 6, 2),
          C("unidad", 5),      C("obs", 60),       N("pjedesc2", 6, 2),  N("pjedesc3", 6, 2),
          N("pjedesc4", 6, 2), C("nseries", 60),   C("lote", 20),        C("capaskit", 20)};
}

// The table holds a single record and gets no index tags.
MaybeError WriteCia(const fs::path& folder, const Company& co) {
  auto t = Table::Create(
      folder / "cia.dbf",
      {C("rfccia", 13), C("nomcia", 60), C("calle", 60), C("numext", 10), C("colonia", 40),
       C("cp", 5), C("ciudad", 40), C("estado", 30), C("pais", 30), C("regimen", 80)});
  if (!t) return t.error();
  if (auto err = t->Append({Text(co.rfccia), Text(co.nomcia), Text(co.calle), Text(co.numext),
                            Text(co.colonia), Text(co.cp), Text(co.ciudad), Text(co.estado),
                            Text(co.pais), Text(co.regimen)}))
    return err;
  return t->Close();
}

// Both tables are open during the loop because a customer's branches are written right after the
// customer. numcli is padded to 5 in both, which is what links a branch to its owner.
MaybeError WriteCustomers(const fs::path& folder, const std::vector<Customer>& customers) {
  auto clientes =
      Table::Create(folder / "clientes.dbf",
                    {C("numcli", 5), C("rfc", 13), C("nomcli", 80), C("nomcomer", 80),
                     C("email1", 60), C("email2", 60), C("telefono", 20), C("calle", 60),
                     C("numext", 10), C("numint", 10), C("colonia", 40), C("cp", 5),
                     C("numzona", 5), C("ciudad", 40), C("estado", 30), C("pais", 30)},
                    {{"NUMCLI", "numcli"}, {"RFC", "rfc"}});
  if (!clientes) return clientes.error();
  auto succli =
      Table::Create(folder / "succli.dbf",
                    {C("numclisuc", 10), C("numcli", 5), C("nombre", 60), C("direccion", 80),
                     C("ciudad", 40), C("telefono", 20), C("encargado", 40), N("impuesto1", 6, 2),
                     C("numvend", 5), C("estado", 30), C("cp", 5), C("zona", 5), C("calle", 60),
                     C("numext", 10), C("colonia", 40), C("numcta", 20)},
                    {{"NUMCLI", "numcli"}, {"NUMCLISUC", "numclisuc"}});
  if (!succli) return succli.error();
  for (const Customer& c : customers) {
    if (auto err =
            clientes->Append({Key(c.numcli, 5), Text(c.rfc), Text(c.nomcli), Text(c.nomcomer),
                              Text(c.email1), Text(c.email2), Text(c.telefono), Text(c.calle),
                              Text(c.numext), Text(c.numint), Text(c.colonia), Text(c.cp),
                              Text(c.numzona), Text(c.ciudad), Text(c.estado), Text(c.pais)}))
      return err;
    for (const Branch& b : c.branches) {
      // The field order differs from clientes: calle, numext and colonia come near the end. Tax
      // rate, seller and zone are fixed values, as Branch has none of its own.
      if (auto err =
              succli->Append({Key(b.numclisuc, 10), Key(c.numcli, 5), Text(b.nombre),
                              Text(b.direccion), Text(b.ciudad), Text(b.telefono),
                              Text(b.encargado), Num(16), Key("1", 5), Text(b.estado), Text(b.cp),
                              Text("1"), Text(b.calle), Text(b.numext), Text(b.colonia), Text("")}))
        return err;
    }
  }
  if (auto err = clientes->Close()) return err;
  return succli->Close();
}

// The main code goes to arts and only the further codes to codigos, so a search by code has to
// look in both tables. Both keep codes right-aligned in 20, so one padded key serves for either.
MaybeError WriteArticles(const fs::path& folder, const std::vector<Article>& articles) {
  auto arts =
      Table::Create(folder / "arts.dbf",
                    {C("numart", 20), C("codigo", 20), C("desc", 60), C("marca", 30),
                     C("unidad", 5), N("preciopub", 12, 2), N("impuesto1", 6, 2), L("excento")},
                    {{"NUMART", "numart"}, {"CODIGO", "codigo"}});
  if (!arts) return arts.error();
  auto codigos = Table::Create(folder / "codigos.dbf", {C("codigo", 20), C("numart", 20)},
                               {{"CODIGO", "codigo"}});
  if (!codigos) return codigos.error();
  for (const Article& a : articles) {
    // The rate is 0 for an exempt article and 16 otherwise, the same choice NoteWriter makes for
    // its items.
    if (auto err =
            arts->Append({Key(a.numart, 20), Key(a.codigo, 20), Text(a.desc), Text(a.marca),
                          Text(a.unidad), Num(a.precio), Num(a.excento ? 0 : 16), a.excento}))
      return err;
    for (const std::string& code : a.codigos) {
      if (auto err = codigos->Append({Key(code, 20), Key(a.numart, 20)})) return err;
    }
  }
  if (auto err = arts->Close()) return err;
  return codigos->Close();
}

// Store has no city, so each store record takes the company's. No index tags are asked for in
// these two tables.
MaybeError WriteStoresAndUsers(const fs::path& folder, const Company& co) {
  auto almacen =
      Table::Create(folder / "Almacen.DBF", {C("numalm", 5), C("nombre", 40), C("ciudad", 40)});
  if (!almacen) return almacen.error();
  for (const Store& s : co.stores) {
    if (auto err = almacen->Append({Key(s.numalm, 5), Text(s.nombre), Text(co.ciudad)})) return err;
  }
  if (auto err = almacen->Close()) return err;
  auto usuarios =
      Table::Create(folder / "Usuarios.DBF", {C("usuario", 10), C("nombre", 40), C("numuser", 5)});
  if (!usuarios) return usuarios.error();
  for (const User& u : co.users) {
    if (auto err = usuarios->Append({Text(u.usuario), Text(u.nombre), Key(u.numuser, 5)}))
      return err;
  }
  // A user who left: deleted, so the configurator never offers it.
  if (auto err = usuarios->Append({Text("BAJA"), Text("USUARIO DADO DE BAJA"), Key("99", 5)},
                                  /*deleted=*/true))
    return err;
  return usuarios->Close();
}

}  // namespace

// Completes the customer and article lists first, writes the tables made from them, and then
// writes the notes, which draw on both lists. The first error ends the work, and nothing here
// removes files already written.
Expected<WriteResult> WriteCompany(const fs::path& folder, const Company& co, const Scale& scale,
                                   bool show_progress) {
  std::error_code ec;
  // A folder that already exists is not an error here, so an earlier sample can be written over.
  fs::create_directories(folder, ec);
  if (ec) return Error(folder.string() + ": " + ec.message());

  // One generator serves customers, articles and notes in that order, so asking for more customers
  // also changes the articles and notes that come out.
  std::mt19937_64 rng(co.seed);
  std::vector<Customer> customers = co.customers;
  // Made-up numbers begin at 100. With the 99000 customers that main allows, the last is 99099,
  // which still fits the five-character key.
  for (std::uint64_t i = 0; i < scale.customers; ++i)
    customers.push_back(MadeUpCustomer(100 + i, rng));
  std::vector<Article> articles = co.articles;
  for (std::uint64_t i = 0; i < scale.articles; ++i)
    articles.push_back(MadeUpArticle(100000 + i, rng));

  if (auto err = WriteCia(folder, co)) return *err;
  if (auto err = WriteCustomers(folder, customers)) return *err;
  if (auto err = WriteArticles(folder, articles)) return *err;
  if (auto err = WriteStoresAndUsers(folder, co)) return *err;

  // The tags the ERP keeps on the keys the kiosk looks notes up by.
  auto docum = Table::Create(folder / "docum.dbf", DocumFields(), {{"NOTA", "tipodoc+numdoc"}});
  if (!docum) return docum.error();
  // The key is the same as in docum but repeats here: a note of five items has five entries under
  // one key, told apart by numpar.
  auto movim = Table::Create(folder / "movim.dbf", MovimFields(), {{"NOTA", "tipodoc+numdoc"}});
  if (!movim) return movim.error();
  Tables tables{std::move(*docum), std::move(*movim)};
  // The writer refers to tables and articles, so both are declared before it and the article list
  // must stay unchanged from here on.
  NoteWriter writer(tables, articles);

  WriteResult result;
  for (const ShowcaseNote& note : co.showcase) {
    // Showcase notes are dated today, while made-up ones lie 1 to 90 days back.
    if (auto err = writer.Write(note, 0, "10:15:00")) return *err;
    // Notes of another type are written and counted too, but stay out of the list of folios handed
    // back.
    if (note.tipodoc == "N") result.showcase.push_back({note.folio, note.caso});
  }

  // Made-up notes after the showcase: invoiceable customers, most notes still open.
  std::vector<const Customer*> invoiceable;
  // The pointers lead into customers, which must not grow any more. When notes are to be made up,
  // at least one customer needs a complete address, because the draw below takes a remainder by
  // the size of this list.
  for (const Customer& c : customers)
    if (AddressComplete(c)) invoiceable.push_back(&c);
  const std::uint64_t count =
      scale.notes ? scale.notes : static_cast<std::uint64_t>(co.filler_notes);
  // Optional because Progress also draws when it is destroyed; without an object nothing is
  // printed at all.
  std::optional<Progress> progress;
  if (show_progress) progress.emplace(co.folder, count);
  for (std::uint64_t i = 0; i < count; ++i) {
    ShowcaseNote note;
    // Folios run upwards without gaps from 100001, so showcase folios have to stay out of that
    // range to remain unique.
    note.folio = std::to_string(100001 + i);
    note.tipodoc = "N";
    note.numcli = invoiceable[rng() % invoiceable.size()]->numcli;
    const unsigned roll = static_cast<unsigned>(rng() % 100);
    // The cut points give status 0 to 70 percent of the notes, then 8, 4, 3, 12 and 3 percent to
    // statuses 1 to 5. A roll of 80 passes 70 and 78 but is under 82, so it gives 2.
    note.status = roll < 70 ? 0 : roll < 78 ? 1 : roll < 82 ? 2 : roll < 85 ? 3 : roll < 97 ? 4 : 5;
    const int lines = 1 + static_cast<int>(rng() % 9);  // five on average
    for (int l = 0; l < lines; ++l) {
      // The same article may be drawn more than once for a note; the items stay separate records.
      const Article& a = articles[rng() % articles.size()];
      // Quantities are 1 to 12 pieces, and about one item in ten gets a 10 percent discount.
      note.lines.push_back(
          {a.numart, static_cast<double>(1 + rng() % 12), rng() % 10 == 0 ? 10.0 : 0.0});
    }
    char hora[16];
    // Times lie between 08:00:00 and 19:59:59, and the leading zeros fill the 8 characters of
    // hora.
    std::snprintf(hora, sizeof hora, "%02u:%02u:%02u", static_cast<unsigned>(8 + rng() % 12),
                  static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 60));
    if (auto err = writer.Write(note, static_cast<int>(1 + rng() % 90), hora)) return *err;
    // The mask is zero for i = 0, 1024, 2048 and so on, which spares most rounds the clock reading
    // in Advance.
    if (progress && (i & 1023) == 0) progress->Advance(i);
  }
  // Destroying the bar draws it full and ends its line before the tables are closed.
  progress.reset();

  if (auto err = tables.docum.Close()) return *err;
  if (auto err = tables.movim.Close()) return *err;
  result.notes = writer.notes();
  result.items = writer.items();
  return result;
}

}  // namespace tarq::sample
