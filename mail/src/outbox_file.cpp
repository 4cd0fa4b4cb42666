// One mail of the outbox on disk (see outbox_file.h).
#include "outbox_file.h"

#include <charconv>
#include <chrono>
#include <random>

#include <nlohmann/json.hpp>

#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/path.h"
#include "tarq/platform/durable_file.h"

namespace tarq::mail::outbox {
namespace {

namespace fs = std::filesystem;
// Creates, reads, rewrites and retires queued mails, each a single file whose companions share its
// name and differ only in the extension. WriteMail and Rewrite build the header line and the
// message in a side file, and only the commit gives it the mail's name. Open parses the header and
// leaves its stream at the first byte of the message, which Rewrite relies on to copy the rest
// unchanged. The functions that retire a mail or note a failure return nothing and report problems
// through the log.
constexpr std::size_t kBlock = 64 * 1024;

// The message's bytes into a durable file.
class FileWriter final : public Writer {
 public:
  explicit FileWriter(platform::DurableFile& out) : out_(out) {}
  MaybeError Write(std::string_view bytes) override { return out_.Write(bytes); }

 private:
  // Borrowed, not owned: the durable file must outlive the writer, and committing it stays with
  // WriteMail.
  platform::DurableFile& out_;
};

// Sixteen hex digits from one 64-bit value, lowest four bits first: 0x1F gives "f1" and then
// fourteen zeros. They keep apart mails queued within the same second.
std::string RandomHex() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> any;
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t v = any(random);
  std::string out(16, '0');
  for (char& c : out) {
    c = kHex[v & 15];
    v >>= 4;
  }
  return out;
}

// The closing newline is part of the format: Open reads up to it, and the message begins at the
// next byte. An empty note is left out altogether.
std::string HeaderLine(const Header& header) {
  JsonWriter w;
  w.BeginObject().Member("from", header.envelope.from).Key("to").BeginArray();
  for (const auto& to : header.envelope.recipients) w.String(to);
  w.EndArray();
  if (!header.note.empty()) w.Member("nota", header.note);
  w.EndObject();
  return w.Take() + "\n";
}

// Undoes HeaderLine. A line that is not JSON, a recipient that is not a string, or an envelope
// lacking a sender or recipients gives an error, so a header that comes back has both.
Expected<Header> ParseHeader(const std::string& line) {
  Header header;
  Envelope& envelope = header.envelope;
  auto json = ParseJson(line, /*whole=*/true);
  if (!json) return json.error();
  JsonFields fields("Envelope");
  fields.Text("from", &envelope.from)
      .Text("nota", &header.note)
      .List(
          "to", [&](std::size_t n) { envelope.recipients.resize(n); },
          [&](std::size_t i, const Json& v) -> std::string {
            if (!v.is_string()) return "outbox: a recipient that is not a text";
            envelope.recipients[i] = v.get<std::string>();
            return {};
          });
  if (std::string fault = fields.Decode(*json); !fault.empty()) return Error(fault);
  if (envelope.from.empty() || envelope.recipients.empty())
    return Error("outbox: envelope without sender or recipient");
  return header;
}

// Swaps the extension and keeps the stem and folder: "17-ab.mail" with ".part" becomes
// "17-ab.part".
fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
  fs::path out = file;
  out.replace_extension(PathFromUtf8(suffix));
  return out;
}

std::string Name(const fs::path& file) { return PathToUtf8(file.filename()); }

}  // namespace

// Only composes the path; nothing is created on disk until WriteMail runs.
fs::path NewMailFile(const fs::path& folder) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return folder / PathFromUtf8(std::to_string(now) + "-" + RandomHex() + std::string(kMailSuffix));
}

std::optional<std::int64_t> QueuedOf(const fs::path& file) {
  const std::string name = Name(file);
  if (name.size() <= kMailSuffix.size() || !name.ends_with(kMailSuffix)) return std::nullopt;
  std::int64_t queued = 0;
  // Parsing stops at the first character that is no digit, so "1700000000-00ff.mail" gives
  // 1700000000. The suffix checked above guarantees such a character, which keeps `end` inside the
  // name when it is read below. "17.mail" stops at the dot and is rejected; the hex digits are not
  // checked.
  auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), queued);
  if (err != std::errc() || *end != '-') return std::nullopt;
  return queued;
}

MaybeError WriteMail(const fs::path& file, const Header& header,
                     const std::function<MaybeError(Writer&)>& message) {
  auto out = platform::DurableFile::Create(WithSuffix(file, kPartSuffix));
  if (!out) return Error("outbox: " + out.error().text());
  FileWriter writer(*out);
  if (auto err = writer.Write(HeaderLine(header))) return Error("outbox: " + err->text());
  // The callback's own error goes back without the "outbox: " prefix. Like any return before the
  // commit, it leaves `file` as it was.
  if (auto err = message(writer)) return err;
  if (auto err = out->Commit(file)) return Error("outbox: " + err->text());
  return std::nullopt;
}

Expected<Opened> Open(const fs::path& file) {
  Opened opened;
  // Binary mode keeps the message's CRLF line ends as they are on Windows.
  opened.message.open(file, std::ios::binary);
  std::string line;
  // An empty file fails here, since getline finds nothing; an empty first line gets through and
  // fails in ParseHeader.
  if (!opened.message || !std::getline(opened.message, line))
    return Error("outbox: cannot read " + Name(file));
  auto header = ParseHeader(line);
  if (!header) return Error("outbox: " + Name(file) + ": " + header.error().text());
  opened.header = std::move(*header);
  return opened;
}

MaybeError Rewrite(const fs::path& file, const Header& header) {
  // Opening the mail also checks the old header, so a damaged mail is not rewritten.
  auto old = Open(file);
  if (!old) return old.error();
  auto out = platform::DurableFile::Create(WithSuffix(file, kPartSuffix));
  if (!out) return Error("outbox: " + out.error().text());
  if (auto err = out->Write(HeaderLine(header))) return Error("outbox: " + err->text());
  std::string block(kBlock, '\0');
  std::ifstream& in = old->message;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) return Error("outbox: cannot read " + Name(file));
    // The last read usually comes up short and sets the fail state, yet its bytes count: 70,000
    // bytes arrive as 65,536 and then 4,464. A message that ends exactly on a block gives one more
    // read of zero bytes.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (auto err = out->Write(std::string_view(block).substr(0, got)))
      return Error("outbox: " + err->text());
  }
  in.close();  // Windows replaces no file that is open
  if (auto err = out->Commit(file)) return Error("outbox: " + err->text());
  return std::nullopt;
}

void MarkSentAndRemove(const fs::path& file, const Outbox::Log& log) {
  const fs::path sent = WithSuffix(file, kSentSuffix);
  std::error_code ec;
  // The outcome is not looked at: most mails have no noted failure to remove.
  fs::remove(WithSuffix(file, kErrorSuffix), ec);
  if (auto err = platform::RenameDurably(file, sent)) {
    // Left as it is, the mail would go again at the next try: better take it out at once.
    log("Bandeja de salida: no se pudo marcar enviado " + Name(file) + ": " + err->text());
    // remove() also returns false when there was no such file, but without an error; only a real
    // failure is logged.
    if (!fs::remove(file, ec) && ec)
      log("Bandeja de salida: no se pudo borrar " + Name(file) + ": " + ec.message());
    return;
  }
  // A sent mail that stays (held by an antivirus, say) is removed at the next start.
  if (!fs::remove(sent, ec) && ec)
    log("Bandeja de salida: no se pudo borrar " + Name(sent) + ": " + ec.message());
}

void Remove(const fs::path& file, const Outbox::Log& log) {
  std::error_code ec;
  fs::remove(WithSuffix(file, kErrorSuffix), ec);
  if (!fs::remove(file, ec) && ec)
    log("Bandeja de salida: no se pudo borrar " + Name(file) + ": " + ec.message());
}

void MoveAside(const fs::path& file, const std::string& why, const Outbox::Log& log) {
  const fs::path folder = file.parent_path() / PathFromUtf8(kDamagedFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Skipped when the folder could not be made, so `ec` keeps the first failure for the log text
  // below.
  if (!ec) fs::rename(file, folder / file.filename(), ec);
  std::error_code ignored;  // a last failure beside it tells nothing more
  // Uses its own error code because `ec` still decides what follows.
  fs::remove(WithSuffix(file, kErrorSuffix), ignored);
  if (ec) {
    log("Bandeja de salida: correo dañado " + Name(file) + " (" + why +
        "); no se pudo apartar: " + ec.message());
    // The mail is given up here: with no folder to keep it in, its contents are lost and only the
    // log line tells of it.
    fs::remove(file, ec);  // never tried again
    return;
  }
  log("Bandeja de salida: correo dañado " + Name(file) + " apartado en " +
      std::string(kDamagedFolder) + ": " + why);
}

void NoteFailure(const fs::path& file, const std::string& why, const Outbox::Log& log) {
  // Truncating keeps just the latest failure. This is a plain write without the side file and
  // commit, as the note is only information and the mail does not depend on it.
  std::ofstream out(WithSuffix(file, kErrorSuffix), std::ios::binary | std::ios::trunc);
  out << why;
  // Closing before the test flushes the buffer, so a full disk shows up in the stream's state.
  out.close();
  if (!out) log("Bandeja de salida: no se pudo anotar el error de " + Name(file));
}

}  // namespace tarq::mail::outbox
