// Sending one message through an SMTP account, the way the kiosk mails its invoices:
//   addresses checked (RFC 5322, one mailbox per value), then TCP with a 10 s connection
//   time-out and a 60 s time-out on every later read and write (TLS at once on port 465), EHLO
//   "localhost" (HELO when refused), STARTTLS when offered, AUTH when a user name is set and the
//   server offers it (CRAM-MD5, else LOGIN when PLAIN is not offered, else PLAIN), MAIL FROM
//   (BODY=8BITMIME when offered), one RCPT TO per distinct recipient in header order, DATA, QUIT.
//   The message goes to every recipient the server accepts; it fails only when the server accepts
//   none.
// `Transmit` sends a message composed beforehand (kept in a file, say) and tells a failure
// that a later try may mend from one the server gave for good.
#pragma once

#include <functional>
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
  std::string quit_failure;           // the server took the message, but QUIT then failed
};

// The envelope: the sender and the distinct recipients, in header order.
struct Envelope {
  std::string from;
  std::vector<std::string> recipients;
};

// The envelope of a message's From and To, each value one RFC 5322 mailbox.
Expected<Envelope> EnvelopeOf(const Message& message);

// One try at handing a message to the server.
struct Attempt {
  Expected<Delivery> delivery;
  // On a failure: the server refused the message for good (a 5xx answer to MAIL FROM, to
  // every RCPT TO, or to the data), so trying again cannot help. A failure to connect, of TLS,
  // of the login or a 4xx answer leaves it false.
  bool permanent = false;
};

// Sends a composed message: `data` writes it whole (CRLF lines, not dot-stuffed).
Attempt Transmit(const Account& account, const Envelope& envelope,
                 const std::function<MaybeError(Writer&)>& data);

Expected<Delivery> Send(const Account& account, const Message& message);
// The same with a fixed date and boundary.
Expected<Delivery> Send(const Account& account, const Message& message,
                        const CompositionDetails& details);

}  // namespace tarq::mail
