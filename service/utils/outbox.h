// The outbox: invoice mails kept on disk until the SMTP server takes them.
//
// Every mail is written here whole (a temporary file, then renamed into place) before its first
// try, so neither a failed sending, a restart nor a killed process loses it. A mail that the
// first try could not send is tried again by a thread of its own, after pauses that grow with
// the mail's age (the first pause, then as long as the mail has waited, at most `longest`),
// until the server takes it (logged, file removed), refuses it for good (5xx: logged, removed)
// or it is older than `life`, the invoice files' life (logged, removed).
//
// One file per mail, "<seconds since 1970 when queued>-<16 hex digits>.mail": a first line with
// the envelope as JSON ({"from":"…","to":["…",…]}), then the message exactly as sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tarq/error.h"
#include "tarq/mail/message.h"
#include "tarq/mail/send.h"

namespace tarq::utils {

class Outbox {
 public:
  struct Schedule {
    std::chrono::seconds first{60};
    std::chrono::seconds longest{3600};
    std::chrono::seconds life{7 * 24 * 3600};
  };
  // The SMTP account of each try: read afresh, so a corrected configuration takes effect.
  using AccountSource = std::function<mail::Account()>;

  Outbox(std::filesystem::path folder, Schedule schedule, AccountSource account);
  ~Outbox();  // ends the retry thread after its current try
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Writes the message whole into the outbox (the folder is made when missing) and gives the
  // mail's file. A failing attachment or disk fails it and leaves nothing behind.
  Expected<std::filesystem::path> Put(const mail::Envelope& envelope, const mail::Message& message,
                                      const mail::CompositionDetails& details);
  // One try at sending the mail of `file` through `account`.
  static mail::Attempt Try(const std::filesystem::path& file, const mail::Account& account);
  // Takes a mail out of the outbox; a failure is logged.
  static void Remove(const std::filesystem::path& file);
  // Hands a mail whose first try failed to the retry thread.
  void Later(const std::filesystem::path& file);
  // Starts the retry thread with the mails an earlier run left in the folder; removes the
  // temporary files of writes that a killed process left unfinished. Once per process.
  void Start();

 private:
  struct Due {
    std::int64_t queued = 0;                     // seconds since 1970
    std::chrono::system_clock::time_point at{};  // next try
  };
  void Run();
  // Tries a due mail; gives its next try, or nothing when it left the outbox.
  std::optional<std::chrono::system_clock::time_point> Retry(const std::filesystem::path& file,
                                                             std::int64_t queued);
  std::chrono::system_clock::duration Pause(std::int64_t queued) const;

  const std::filesystem::path folder_;
  const Schedule schedule_;
  const AccountSource account_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::filesystem::path, Due> due_;
  bool started_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The service's outbox: the folder "outbox" beside the files folder, with the account of
// "config.json" and the first pause of TARQ_MAIL_RETRY_SECONDS. Made on first use, after the
// start-up sequence has set the working directories.
Outbox& ServiceOutbox();

}  // namespace tarq::utils
