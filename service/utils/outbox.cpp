// The outbox of invoice mails: a mail put whole, its first try, and the retry thread (see
// outbox.h).
#include "utils/outbox.h"

#include <algorithm>

#include "logger/logger.h"
#include "tarq/mail/address.h"
#include "tarq/path.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/journal.h"
#include "utils/mail_settings.h"
#include "utils/mail_token.h"
#include "utils/outbox_file.h"

namespace tarq::utils {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
constexpr std::size_t kBlock = 64 * 1024;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Addresses go into the log masked: it names which one, without the customer's address.
std::string Addresses(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& a : list) out += (out.empty() ? "" : ", ") + mail::MaskAddress(a);
  return out;
}

std::string Addresses(const std::vector<mail::Refusal>& list) {
  std::string out;
  for (const auto& r : list)
    out += (out.empty() ? "" : "; ") + mail::MaskAddress(r.address) + ": " + r.reason;
  return out;
}

// One try with the account of the moment; without one, nobody is reached and all are owed.
mail::Attempt TransmitWith(const Outbox::AccountSource& source, const mail::Envelope& envelope,
                           const std::function<MaybeError(mail::Writer&)>& data) {
  Expected<mail::Account> account = source();
  if (account) return mail::Transmit(*account, envelope, data);
  mail::Attempt attempt;
  attempt.session_failure = account.error().text();
  for (const std::string& r : envelope.recipients)
    attempt.owed.push_back(mail::Refusal{r, attempt.session_failure});
  return attempt;
}

bool EndsWith(const fs::path& file, std::string_view suffix) {
  return PathToUtf8(file.filename()).ends_with(suffix);
}

}  // namespace

std::optional<Outbox::Outcome> Outbox::FirstTry::WaitFor(std::chrono::steady_clock::duration wait) {
  std::unique_lock lock(mutex_);
  done_.wait_for(lock, wait, [this] { return outcome_.has_value(); });
  return outcome_;
}

Outbox::Outbox(fs::path folder, Schedule schedule, AccountSource account, DeliveryHook hook)
    : folder_(std::move(folder)),
      schedule_(schedule),
      account_(std::move(account)),
      hook_(std::move(hook)) {}

Outbox::~Outbox() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& w : workers) w.thread.join();
  if (thread_.joinable()) thread_.join();
}

Expected<fs::path> Outbox::Put(const mail::Envelope& envelope, const mail::Message& message,
                               const mail::CompositionDetails& details, const std::string& note) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Error("outbox: " + PathToUtf8(folder_) + ": " + ec.message());
  const fs::path file = outbox::NewMailFile(folder_);
  if (auto err = outbox::WriteMail(file, {envelope, note}, [&](mail::Writer& w) {
        return mail::WriteMessage(message, details, w);
      }))
    return *err;
  return file;
}

std::shared_ptr<Outbox::FirstTry> Outbox::Launch(std::function<Outcome()> work) {
  auto state = std::make_shared<FirstTry>();
  std::lock_guard lock(mutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {  // join the tries that have ended
    bool ended = false;
    {
      std::lock_guard done(it->state->mutex_);
      ended = it->state->outcome_.has_value();
    }
    if (!ended) {
      ++it;
      continue;
    }
    it->thread.join();  // it has set its outcome: only its return is left
    it = workers_.erase(it);
  }
  workers_.push_back(Worker{state, std::thread([state, work = std::move(work)] {
                              Outcome outcome = work();
                              {
                                std::lock_guard done(state->mutex_);
                                state->outcome_ = std::move(outcome);
                              }
                              state->done_.notify_all();
                            })});
  return state;
}

std::shared_ptr<Outbox::FirstTry> Outbox::TryNow(const fs::path& file) {
  return Launch([this, file] {
    Outcome outcome = Deliver(file);
    if (!outcome.owed.empty()) Later(file);
    return outcome;
  });
}

std::shared_ptr<Outbox::FirstTry> Outbox::TryUnkept(
    mail::Envelope envelope, std::function<MaybeError(mail::Writer&)> message) {
  return Launch([this, envelope = std::move(envelope), message = std::move(message)] {
    mail::Attempt attempt = TransmitWith(account_, envelope, message);
    for (const auto& r : attempt.refused)
      logger::Println("Correo: destinatario rechazado " + mail::MaskAddress(r.address) + ": " +
                      r.reason);
    if (!attempt.owed.empty())
      logger::Println("Correo no guardado en la bandeja de salida; sin enviar (" +
                      Addresses(attempt.owed) + ")");
    return Outcome{std::move(attempt.delivered), std::move(attempt.refused),
                   std::move(attempt.owed)};
  });
}

Outbox::Outcome Outbox::Deliver(const fs::path& file) {
  const std::string name = PathToUtf8(file.filename());
  auto opened = outbox::Open(file);
  if (!opened) {
    outbox::MoveAside(file, opened.error().text());
    return {};
  }
  outbox::Header& header = opened->header;
  const std::int64_t queued = outbox::QueuedOf(file).value_or(Now());
  if (Now() - queued >= schedule_.life.count()) {
    logger::Println("Bandeja de salida: correo " + name + " descartado; no se pudo enviar en " +
                    std::to_string(schedule_.life.count() / 86400) + " días");
    outbox::Remove(file);
    return {};
  }
  std::ifstream& in = opened->message;
  mail::Attempt attempt =
      TransmitWith(account_, header.envelope, [&](mail::Writer& w) -> MaybeError {
        std::string block(kBlock, '\0');
        while (in) {
          in.read(block.data(), static_cast<std::streamsize>(block.size()));
          if (in.bad()) return Error("outbox: cannot read " + name);
          const auto got = static_cast<std::size_t>(in.gcount());
          if (got == 0) break;
          if (auto err = w.Write(std::string_view(block).substr(0, got))) return err;
        }
        return std::nullopt;
      });
  in.close();
  Outcome outcome{std::move(attempt.delivered), std::move(attempt.refused),
                  std::move(attempt.owed)};
  if (!outcome.delivered.empty())
    logger::Println("Bandeja de salida: correo " + name + " enviado a " +
                    Addresses(outcome.delivered));
  if (!attempt.quit_failure.empty())
    logger::Println("Bandeja de salida: correo " + name +
                    " entregado; QUIT falló: " + attempt.quit_failure);
  for (const mail::Refusal& r : outcome.refused)
    logger::Println("Correo: destinatario rechazado " + mail::MaskAddress(r.address) + ": " +
                    r.reason);
  if (hook_ && !header.note.empty() && !outcome.delivered.empty())
    hook_(header.note, outcome.delivered);

  if (outcome.owed.empty()) {
    outbox::MarkSentAndRemove(file);
    return outcome;
  }
  if (!outcome.delivered.empty() || !outcome.refused.empty()) {
    // Only the recipients still owed stay: the others have it, or never will.
    header.envelope.recipients.clear();
    for (const auto& r : outcome.owed) header.envelope.recipients.push_back(r.address);
    if (auto err = outbox::Rewrite(file, header))
      logger::Println("Bandeja de salida: correo " + name +
                      ": no se pudo quitar a los destinatarios ya atendidos (" + err->text() +
                      "); el siguiente intento los incluye");
  }
  const std::string why = Addresses(outcome.owed);
  outbox::NoteFailure(file, why);
  const auto pause = std::chrono::duration_cast<std::chrono::seconds>(Pause(queued)).count();
  logger::Println("Bandeja de salida: correo " + name + " sin enviar (" + why +
                  "); otro intento en " + std::to_string(pause) + " s");
  return outcome;
}

void Outbox::Later(const fs::path& file) {
  const std::int64_t queued = outbox::QueuedOf(file).value_or(Now());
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
    logger::Println("Bandeja de salida: " + PathToUtf8(folder_) + ": " + ec.message());
  std::vector<fs::path> errors;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    if (EndsWith(file, outbox::kPartSuffix) || EndsWith(file, outbox::kSentSuffix)) {
      std::error_code ignored;  // an unfinished write, or a mail sent before a removal failed
      fs::remove(file, ignored);
    } else if (EndsWith(file, outbox::kErrorSuffix)) {
      errors.push_back(file);
    } else if (auto queued = outbox::QueuedOf(file)) {
      due_[file] = Due{*queued, Clock::now() + schedule_.first};
    }
  }
  for (const fs::path& error : errors) {  // a last failure whose mail has gone
    fs::path mail = error;
    mail.replace_extension(PathFromUtf8(outbox::kMailSuffix));
    std::error_code ignored;
    if (!due_.contains(mail)) fs::remove(error, ignored);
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
    const bool owed = !Deliver(file).owed.empty();
    lock.lock();
    if (owed) due_[file] = Due{queued, Clock::now() + Pause(queued)};
  }
}

Outbox& ServiceOutbox() {
  static Outbox outbox(
      PathFromUtf8(Dir_root) / "outbox", Outbox::Schedule{.first = MailRetryPause()},
      [] {
        Config conf;
        (void)conf.Read();  // a failed reading is logged; its values are used
        return MailAccount(conf);
      },
      [](const std::string& note, const std::vector<std::string>& delivered) {
        const std::string placeholder = settings::PlaceholderEmail();
        if (std::any_of(delivered.begin(), delivered.end(),
                        [&](const std::string& a) { return a != placeholder; }))
          ServiceJournal().MarkMailed(note);
      });
  return outbox;
}

}  // namespace tarq::utils
