// The journal of issued invoices (see journal.h).
#include "utils/journal.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/path.h"
#include "tarq/platform/durable_file.h"
#include "utils/config.h"
#include "utils/misc.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string ToJson(const Issued& e) {
  JsonWriter w;
  w.BeginObject()
      .Member("nota", e.note)
      .Member("factura", e.name)
      .Member("pdf", e.pdf)
      .Member("xml", e.xml)
      .Key("para")
      .BeginArray();
  for (const auto& r : e.recipients) w.String(r);
  w.EndArray()
      .Member("rfc", e.rfc)
      .Member("emitida", e.issued)
      .Member("enviada", e.mailed)
      .EndObject();
  return w.Take();
}

bool Exists(const std::string& utf8_path) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(utf8_path), ec);
}

}  // namespace

Journal::Journal(fs::path folder) : folder_(std::move(folder)) {}

fs::path Journal::FileOf(const std::string& note) const {
  return folder_ / PathFromUtf8(Hex(note) + ".json");
}

MaybeError Journal::Enter(const Issued& entry) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Error("emitidas: " + PathToUtf8(folder_) + ": " + ec.message());
  const fs::path file = FileOf(entry.note);
  fs::path part = file;
  part += ".part";
  auto out = platform::DurableFile::Create(part);
  if (!out) return Error("emitidas: " + out.error().text());
  if (auto err = out->Write(ToJson(entry))) return Error("emitidas: " + err->text());
  if (auto err = out->Commit(file)) return Error("emitidas: " + err->text());
  return std::nullopt;
}

std::optional<Issued> Journal::Read(const fs::path& file) {
  auto text = ReadFile(PathToUtf8(file));
  if (!text) return std::nullopt;  // no entry
  Issued e;
  auto json = ParseJson(*text, /*whole=*/true);
  std::string fault = json ? std::string() : json.error().text();
  if (json) {
    JsonFields fields("Emitida");
    fields.Text("nota", &e.note)
        .Text("factura", &e.name)
        .Text("pdf", &e.pdf)
        .Text("xml", &e.xml)
        .List(
            "para", [&](std::size_t n) { e.recipients.resize(n); },
            [&](std::size_t i, const Json& v) -> std::string {
              if (!v.is_string()) return "emitidas: an address that is not a text";
              e.recipients[i] = v.get<std::string>();
              return {};
            })
        .Text("rfc", &e.rfc)
        .Int64("emitida", &e.issued)
        .Bool("enviada", &e.mailed);
    fault = fields.Decode(*json);
  }
  if (!fault.empty()) {
    logger::Println("Facturas emitidas: " + PathToUtf8(file.filename()) + ": " + fault);
    return std::nullopt;
  }
  return e;
}

std::optional<Issued> Journal::Find(const std::string& note) {
  std::lock_guard lock(mutex_);
  return Read(FileOf(note));
}

void Journal::MarkMailed(const std::string& note) {
  std::optional<Issued> entry;
  {
    std::lock_guard lock(mutex_);
    entry = Read(FileOf(note));
  }
  if (!entry || entry->mailed) return;
  entry->mailed = true;
  if (auto err = Enter(*entry)) logger::Println(err->text());
}

void Journal::Prune() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path file = it->path();
    if (file.extension() != ".json") {
      std::error_code ignored;  // a write a killed process left unfinished
      if (file.extension() == ".part") fs::remove(file, ignored);
      continue;
    }
    auto entry = Read(file);
    if (entry && (Exists(entry->pdf) || Exists(entry->xml))) continue;
    std::error_code removed;
    fs::remove(file, removed);
    if (removed)
      logger::Println("Facturas emitidas: no se pudo borrar " + PathToUtf8(file.filename()) + ": " +
                      removed.message());
  }
}

Journal& ServiceJournal() {
  static Journal journal(PathFromUtf8(Dir_root) / "emitidas");
  return journal;
}

}  // namespace tarq::utils
