// Sending one message through an SMTP account, the way the kiosk mails its invoices:
//   addresses checked (RFC 5322, one mailbox per value), then TCP with a 10 s connection
//   time-out and a 60 s time-out on every later read and write (TLS at once on port 465), EHLO
//   "localhost" (HELO when refused), STARTTLS when offered, AUTH when a user name is set and the
//   server offers it (CRAM-MD5, else LOGIN when PLAIN is not offered, else PLAIN), MAIL FROM
//   (BODY=8BITMIME when offered), one RCPT TO per distinct recipient in header order, DATA, QUIT.
//   The message goes to every recipient the server accepts; it fails only when the server accepts
//   none.
#pragma once

#include <string>
#include <vector>

#include "tarq/error.h"
#include "tarq/mail/message.h"

namespace tarq::mail {

struct Account {
  std::string host;
  int port = 0;
  std::string username;  // empty: never authenticate
  std::string password;
};

// Whom a sent message reached.
struct Delivery {
  std::vector<std::string> accepted;  // addresses, in header order
  std::vector<std::string> refused;   // "address: the server's answer", in header order
};

Expected<Delivery> Send(const Account& account, const Message& message);
// The same with a fixed date and boundary.
Expected<Delivery> Send(const Account& account, const Message& message,
                        const CompositionDetails& details);

}  // namespace tarq::mail
