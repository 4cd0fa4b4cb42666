// Sending one message through an SMTP account, the way the kiosk mails its invoices:
//   addresses checked (RFC 5322, one mailbox per value), then TCP with a 10 s connection
//   time-out and RFC 5321's time-out on each later step (smtp.h; TLS at once on port 465), EHLO
//   "localhost" (HELO when refused), STARTTLS when offered, AUTH when a user name is set and the
//   server offers it (with an access token XOAUTH2, else OAUTHBEARER; with a password CRAM-MD5,
//   else LOGIN when PLAIN is not offered, else PLAIN), MAIL FROM
//   (BODY=8BITMIME when offered), one RCPT TO per distinct recipient in header order, DATA, QUIT.
//   The message goes to every recipient the server accepts; it fails only when the server accepts
//   none.
// `Transmit` sends a message composed beforehand (kept in a file, say) and tells, recipient by
// recipient, whether the server took it, refused it for good (5xx) or for now (4xx, or the
// session failed before the server took the message): those are still owed the message.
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
  // Set: the account signs in with this OAuth 2.0 access token (XOAUTH2 or OAUTHBEARER, over
  // TLS only) instead of the password.
  std::string access_token;
  // Called when the server refuses `access_token` for good (a 5xx answer to AUTH), so that
  // whoever issued it renews it before the next try; may be empty.
  std::function<void()> token_refused;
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

// A recipient the server refused, with its answer (or the failure's text).
struct Refusal {
  std::string address;
  std::string reason;
};

// One try at handing a message to the server. Every recipient of the envelope ends in exactly
// one of the three lists, in envelope order.
struct Attempt {
  std::vector<std::string> delivered;  // the server took the message for these
  std::vector<Refusal> refused;        // refused for good: a 5xx answer to MAIL, RCPT or the data
  // Not reached yet: a 4xx answer, or a failure to connect, of TLS, of the login, of a read or a
  // write (a time-out included), before the server took the message. A later try may reach them.
  std::vector<Refusal> owed;
  std::string quit_failure;  // the server took the message, but QUIT then failed
  // What ended the session before each recipient had its own answer (no connection, a refused
  // login, a failed write...); "" when every recipient was answered.
  std::string session_failure;
};

// Sends a composed message: `data` writes it whole (CRLF lines, not dot-stuffed).
Attempt Transmit(const Account& account, const Envelope& envelope,
                 const std::function<MaybeError(Writer&)>& data);

Expected<Delivery> Send(const Account& account, const Message& message);
// The same with a fixed date and boundary.
Expected<Delivery> Send(const Account& account, const Message& message,
                        const CompositionDetails& details);

}  // namespace tarq::mail
