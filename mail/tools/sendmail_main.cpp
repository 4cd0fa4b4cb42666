// tarq-sendmail: sends one message through an SMTP account with tarq_mail, the way the kiosk
// mails an invoice. For trying an account by hand and for the integration tests.
//   tarq-sendmail --host H --port P [--user U] --from A --to A [--to A ...] [--reply-to A]
//                 [--subject S] [--html FILE] [--attach FILE ...] [--date EPOCH]
//                 [--boundary HEX]
// The password comes from the environment variable TARQ_SMTP_PASSWORD, an OAuth 2.0 access
// token (to sign in with it instead) from TARQ_SMTP_ACCESS_TOKEN: never from the command line,
// where other users of the machine could read them.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tarq/mail/send.h"

namespace {

int Usage(std::string_view why) {
  std::cerr << "tarq-sendmail: " << why << "\n"
            << "usage: tarq-sendmail --host H --port P [--user U] --from A --to A [--to A ...]\n"
               "       [--reply-to A] [--subject S] [--html FILE] [--attach FILE ...]\n"
               "       [--date EPOCH] [--boundary HEX]   (password: $TARQ_SMTP_PASSWORD,\n"
               "        or OAuth token: $TARQ_SMTP_ACCESS_TOKEN)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tarq::mail::Account account;
  tarq::mail::Message message;
  tarq::mail::CompositionDetails details = tarq::mail::FreshCompositionDetails();
  bool reply_to_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return Usage("missing value after " + std::string(flag));
    const std::string value = argv[++i];
    try {
      if (flag == "--host")
        account.host = value;
      else if (flag == "--port")
        account.port = std::stoi(value);
      else if (flag == "--user")
        account.username = value;
      else if (flag == "--from")
        message.from = value;
      else if (flag == "--reply-to")
        message.reply_to = value, reply_to_given = true;
      else if (flag == "--to")
        message.to.push_back(value);
      else if (flag == "--subject")
        message.subject = value;
      else if (flag == "--attach")
        message.attachments.push_back(value);
      else if (flag == "--date")
        details.date = static_cast<std::time_t>(std::stoll(value));
      else if (flag == "--boundary")
        details.boundary = value;
      else if (flag == "--html") {
        std::ifstream in(value, std::ios::binary);
        if (!in) return Usage("cannot read " + value);
        std::ostringstream body;
        body << in.rdbuf();
        message.html_body = body.str();
      } else {
        return Usage("unknown option " + std::string(flag));
      }
    } catch (const std::exception&) {
      return Usage("bad number for " + std::string(flag) + ": " + value);
    }
  }
  if (account.host.empty() || account.port == 0) return Usage("--host and --port are required");
  if (!reply_to_given) message.reply_to = message.from;
  if (const char* password = std::getenv("TARQ_SMTP_PASSWORD")) account.password = password;
  if (const char* token = std::getenv("TARQ_SMTP_ACCESS_TOKEN")) account.access_token = token;

  auto delivery = tarq::mail::Send(account, message, details);
  if (!delivery) {
    std::cerr << "tarq-sendmail: " << delivery.error().text() << "\n";
    return 1;
  }
  for (const std::string& refused : delivery->refused)
    std::cerr << "tarq-sendmail: refused " << refused << "\n";
  return 0;
}
