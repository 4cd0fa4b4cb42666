// The mail settings of the service, read from the settings (environment, then build defaults):
// the first pause before an unsent mail is tried again, and how long the kiosk's invoicing waits
// for the first try of its mail.
#pragma once

#include <chrono>

namespace tarq::utils {

// TARQ_MAIL_RETRY_SECONDS: a whole number of seconds, at least 1; else 60, logged.
std::chrono::seconds MailRetryPause();
// TARQ_MAIL_WAIT_SECONDS: a whole number of seconds, 0 or more; else 10, logged. Past it the
// kiosk is answered with the mail pending, and the try goes on.
std::chrono::seconds KioskMailWait();

}  // namespace tarq::utils
