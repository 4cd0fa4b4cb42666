// The outbox of invoice mails: writing a mail whole, one try at sending it, and the retry thread
// (see outbox.h).
#include "utils/outbox.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "tarq/json_reader.h"
#include "tarq/json_writer.h"
#include "tarq/path.h"
#include "tarq/settings.h"
#include "utils/config.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::string_view kSuffix = ".mail";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kBlock = 64 * 1024;

// The message's bytes into a file.
class FileWriter final : public mail::Writer {
 public:
  explicit FileWriter(std::ofstream& out) : out_(out) {}
  MaybeError Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return Error("outbox: write failed");
    return std::nullopt;
  }

 private:
  std::ofstream& out_;
};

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

std::string EnvelopeLine(const mail::Envelope& envelope) {
  JsonWriter w;
  w.BeginObject().Member("from", envelope.from).Key("to").BeginArray();
  for (const auto& to : envelope.recipients) w.String(to);
  w.EndArray().EndObject();
  return w.Take() + "\n";
}

Expected<mail::Envelope> ParseEnvelope(const std::string& line) {
  mail::Envelope envelope;
  auto json = ParseJson(line, /*whole=*/true);
  if (!json) return json.error();
  JsonFields fields("Envelope");
  fields.Text("from", &envelope.from)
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
  return envelope;
}

// The queuing time in a mail's name, or nothing when the name is not an outbox mail's.
std::optional<std::int64_t> QueuedOf(const fs::path& file) {
  const std::string name = tarq::PathToUtf8(file.filename());
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  std::int64_t queued = 0;
  auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), queued);
  if (err != std::errc() || *end != '-') return std::nullopt;
  return queued;
}

// TARQ_MAIL_RETRY_SECONDS: a whole number of seconds, at least 1; else the default, logged.
std::chrono::seconds FirstPause() {
  const std::string text = settings::MailRetrySeconds();
  long long seconds = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (err == std::errc() && end == text.data() + text.size() && seconds >= 1)
    return std::chrono::seconds(seconds);
  logger::Println("TARQ_MAIL_RETRY_SECONDS: \"" + text +
                  "\" no es un número de segundos; se usa 60");
  return std::chrono::seconds(60);
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

std::string Recipients(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& a : list) out += (out.empty() ? "" : ", ") + a;
  return out;
}

}  // namespace

Outbox::Outbox(fs::path folder, Schedule schedule, AccountSource account)
    : folder_(std::move(folder)), schedule_(schedule), account_(std::move(account)) {}

Outbox::~Outbox() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Expected<fs::path> Outbox::Put(const mail::Envelope& envelope, const mail::Message& message,
                               const mail::CompositionDetails& details) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Error("outbox: " + tarq::PathToUtf8(folder_) + ": " + ec.message());
  const std::string name = std::to_string(Now()) + "-" + RandomHex();
  const fs::path file = folder_ / (name + std::string(kSuffix));
  const fs::path part = folder_ / (name + std::string(kPartSuffix));
  MaybeError failure;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return Error("outbox: cannot create " + tarq::PathToUtf8(part));
    FileWriter writer(out);
    failure = writer.Write(EnvelopeLine(envelope));
    if (!failure) failure = mail::WriteMessage(message, details, writer);
    out.close();
    if (!failure && !out) failure = Error("outbox: cannot write " + tarq::PathToUtf8(part));
  }
  if (!failure) {
    fs::rename(part, file, ec);
    if (ec) failure = Error("outbox: " + tarq::PathToUtf8(file) + ": " + ec.message());
  }
  if (failure) {
    fs::remove(part, ec);
    return *failure;
  }
  return file;
}

mail::Attempt Outbox::Try(const fs::path& file, const mail::Account& account) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line))
    return mail::Attempt{Error("outbox: cannot read " + tarq::PathToUtf8(file))};
  auto envelope = ParseEnvelope(line);
  if (!envelope)
    return mail::Attempt{Error(tarq::PathToUtf8(file) + ": " + envelope.error().text())};
  return mail::Transmit(account, *envelope, [&](mail::Writer& w) -> MaybeError {
    std::string block(kBlock, '\0');
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (in.bad()) return Error("outbox: cannot read " + tarq::PathToUtf8(file));
      if (got == 0) break;
      if (auto err = w.Write(std::string_view(block).substr(0, got))) return err;
    }
    return std::nullopt;
  });
}

void Outbox::Remove(const fs::path& file) {
  std::error_code ec;
  if (!fs::remove(file, ec) && ec)
    logger::Println("Bandeja de salida: no se pudo borrar " + tarq::PathToUtf8(file) + ": " +
                    ec.message());
}

void Outbox::Later(const fs::path& file) {
  const std::int64_t queued = QueuedOf(file).value_or(Now());
  {
    std::lock_guard lock(mutex_);
    due_[file] = Due{queued, Clock::now() + Pause(queued)};
  }
  wake_.notify_all();
}

void Outbox::Start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)  // no folder yet: no mail waits
    logger::Println("Bandeja de salida: " + tarq::PathToUtf8(folder_) + ": " + ec.message());
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() == kPartSuffix) {
      std::error_code ignored;  // a write that a killed process left unfinished
      fs::remove(file, ignored);
    } else if (auto queued = QueuedOf(file)) {
      due_[file] = Due{*queued, Clock::now() + schedule_.first};
    }
  }
  if (!due_.empty())
    logger::Println("Bandeja de salida: " + std::to_string(due_.size()) + " correo(s) por enviar");
  thread_ = std::thread([this] { Run(); });
}

Clock::duration Outbox::Pause(std::int64_t queued) const {
  const std::chrono::seconds age(std::max<std::int64_t>(0, Now() - queued));
  return std::clamp(age, schedule_.first, std::max(schedule_.first, schedule_.longest));
}

void Outbox::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    auto next = std::min_element(due_.begin(), due_.end(), [](const auto& a, const auto& b) {
      return a.second.at < b.second.at;
    });
    if (next == due_.end()) {
      wake_.wait(lock);
      continue;
    }
    if (next->second.at > Clock::now()) {
      wake_.wait_until(lock, next->second.at);
      continue;
    }
    const fs::path file = next->first;
    const std::int64_t queued = next->second.queued;
    due_.erase(next);
    lock.unlock();
    auto again = Retry(file, queued);
    lock.lock();
    if (again) due_[file] = Due{queued, *again};
  }
}

std::optional<Clock::time_point> Outbox::Retry(const fs::path& file, std::int64_t queued) {
  const std::string name = tarq::PathToUtf8(file.filename());
  if (Now() - queued >= schedule_.life.count()) {
    logger::Println("Bandeja de salida: correo " + name + " descartado; no se pudo enviar en " +
                    std::to_string(schedule_.life.count() / 86400) + " días");
    Remove(file);
    return std::nullopt;
  }
  mail::Attempt attempt = Try(file, account_());
  if (attempt.delivery) {
    logger::Println("Bandeja de salida: correo " + name + " enviado a " +
                    Recipients(attempt.delivery->accepted));
    for (const std::string& refused : attempt.delivery->refused)
      logger::Println("Correo: destinatario rechazado " + refused);
    Remove(file);
    return std::nullopt;
  }
  const std::string why = attempt.delivery.error().text();
  if (attempt.permanent) {
    logger::Println("Bandeja de salida: correo " + name +
                    " rechazado por el servidor; se descarta: " + why);
    Remove(file);
    return std::nullopt;
  }
  const auto pause = Pause(queued);
  logger::Println(
      "Bandeja de salida: correo " + name + " sin enviar (" + why + "); otro intento en " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) + " s");
  return Clock::now() + pause;
}

Outbox& ServiceOutbox() {
  static Outbox outbox(
      tarq::PathFromUtf8(Dir_root) / "outbox", Outbox::Schedule{.first = FirstPause()}, [] {
        Config conf;
        (void)conf.Read();  // a failed reading is logged; its values are used
        return mail::Account{conf.Smtp.Host, conf.Smtp.Port, conf.Smtp.User, conf.Smtp.Password};
      });
  return outbox;
}

}  // namespace tarq::utils
