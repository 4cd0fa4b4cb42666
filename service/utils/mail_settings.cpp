// The mail settings of the service (see mail_settings.h).
#include "utils/mail_settings.h"

#include <charconv>
#include <string>

#include "logger/logger.h"
#include "tarq/settings.h"

namespace tarq::utils {
namespace {

std::chrono::seconds Seconds(const char* name, const std::string& text, long long least,
                             long long fallback) {
  long long seconds = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (err == std::errc() && end == text.data() + text.size() && seconds >= least)
    return std::chrono::seconds(seconds);
  logger::Println(std::string(name) + ": \"" + text + "\" no es un número de segundos; se usa " +
                  std::to_string(fallback));
  return std::chrono::seconds(fallback);
}

}  // namespace

std::chrono::seconds MailRetryPause() {
  return Seconds("TARQ_MAIL_RETRY_SECONDS", settings::MailRetrySeconds(), 1, 60);
}

std::chrono::seconds KioskMailWait() {
  return Seconds("TARQ_MAIL_WAIT_SECONDS", settings::MailWaitSeconds(), 0, 10);
}

}  // namespace tarq::utils
