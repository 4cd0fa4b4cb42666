// The service's outbox of invoice mails (see service_outbox.h).
#include "utils/service_outbox.h"

#include <algorithm>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "tarq/path.h"
#include "tarq/settings.h"
#include "utils/config.h"
#include "utils/journal.h"
#include "utils/mail_settings.h"
#include "utils/mail_token.h"

namespace tarq::utils {

mail::Outbox& ServiceOutbox() {
  static mail::Outbox outbox(
      PathFromUtf8(Dir_root) / "outbox", mail::Outbox::Schedule{.first = MailRetryPause()},
      [] {
        Config conf;
        (void)conf.Read();  // a failed reading is logged; its values are used
        return MailAccount(conf);
      },
      [](const std::string& entry) { logger::Println(entry); },
      [](const std::string& note, const std::vector<std::string>& delivered) {
        const std::string placeholder = settings::PlaceholderEmail();
        if (std::any_of(delivered.begin(), delivered.end(),
                        [&](const std::string& a) { return a != placeholder; }))
          ServiceJournal().MarkMailed(note);
      });
  return outbox;
}

}  // namespace tarq::utils
