// The outbox: invoice mails kept on disk until every recipient is settled.
//
// Every mail is written here whole (outbox_file.h) before its first try, so neither a failed
// sending, a restart nor a killed process loses it. Each try settles recipients one by one: the
// server took the mail (delivered), refused it for good (5xx), or not yet (a 4xx answer, or a
// failure of the network, TLS, the login, a read or a write): the mail then stays, for those
// recipients only, and is tried again by a thread of its own after pauses that grow with the
// mail's age (the first pause, then as long as the mail has waited, at most `longest`), until
// nobody is owed or it is older than `life`, the invoice files' life (logged, removed).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // The SMTP account of each try: read afresh, so a corrected configuration takes effect. When
  // there is none (an OAuth account without an access token) the try owes the mail to everyone,
  // with the failure's text.
  using AccountSource = std::function<Expected<mail::Account>()>;
  // Told after each try of a mail that belongs to a note, with the addresses it reached.
  using DeliveryHook =
      std::function<void(const std::string& note, const std::vector<std::string>& delivered)>;

  // What a try did.
  struct Outcome {
    std::vector<std::string> delivered;
    std::vector<mail::Refusal> refused;  // for good
    std::vector<mail::Refusal> owed;     // the mail stays for these
  };

  // The first try of a mail, run on a thread of its own so that a slow server never holds the
  // caller longer than it chooses to wait.
  class FirstTry {
   public:
    // The try's outcome once it has ended, or nothing when it is still running after `wait`.
    std::optional<Outcome> WaitFor(std::chrono::steady_clock::duration wait);

   private:
    friend class Outbox;
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome> outcome_;
  };

  Outbox(std::filesystem::path folder, Schedule schedule, AccountSource account,
         DeliveryHook hook = {});
  ~Outbox();  // ends the retry thread and the first tries after their current try
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Writes the message whole into the outbox (the folder is made when missing) and gives the
  // mail's file. A failing attachment or disk fails it and leaves nothing behind.
  Expected<std::filesystem::path> Put(const mail::Envelope& envelope, const mail::Message& message,
                                      const mail::CompositionDetails& details,
                                      const std::string& note = {});
  // Starts the first try of a mail just put; a mail still owed afterwards goes to the retry
  // thread.
  std::shared_ptr<FirstTry> TryNow(const std::filesystem::path& file);
  // One try, the same way, of a mail that could not be put (no room on the disk, say): what
  // `message` writes. Nothing is retried.
  std::shared_ptr<FirstTry> TryUnkept(mail::Envelope envelope,
                                      std::function<MaybeError(mail::Writer&)> message);
  // Starts the retry thread with the mails an earlier run left in the folder; removes the
  // temporary and sent files that a killed process left. Once per process.
  void Start();

 private:
  struct Due {
    std::int64_t queued = 0;                     // seconds since 1970
    std::chrono::system_clock::time_point at{};  // next try
  };
  struct Worker {
    std::shared_ptr<FirstTry> state;
    std::thread thread;
  };
  void Run();
  // Runs `work` on a thread of its own, joined once it has ended.
  std::shared_ptr<FirstTry> Launch(std::function<Outcome()> work);
  // One try at the mail of `file` and what follows from it (see the top of this file).
  Outcome Deliver(const std::filesystem::path& file);
  // Hands a mail still owed to the retry thread.
  void Later(const std::filesystem::path& file);
  std::chrono::system_clock::duration Pause(std::int64_t queued) const;

  const std::filesystem::path folder_;
  const Schedule schedule_;
  const AccountSource account_;
  const DeliveryHook hook_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::filesystem::path, Due> due_;
  std::list<Worker> workers_;  // first tries; the ended ones are joined by the next TryNow
  bool started_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The service's outbox: the folder "outbox" beside the files folder, with the account of
// "config.json" and the first pause of TARQ_MAIL_RETRY_SECONDS; a mail that reaches a customer's
// address is marked in the journal of issued invoices. Made on first use, after the start-up
// sequence has set the working directories.
Outbox& ServiceOutbox();

}  // namespace tarq::utils
