// A small SMTP client (RFC 5321) with STARTTLS (RFC 3207) and SASL authentication (RFC 4954),
// one call per protocol step: Dial, Hello, StartTls, Authenticate, Mail, Rcpt, Data, Quit.
// `Send` (send.h) runs the whole exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarq/error.h"
#include "tarq/mail/writer.h"

namespace tarq::mail::detail {
class Connection;
}

namespace tarq::mail::smtp {

// What an authentication mechanism may know of the server.
struct ServerInfo {
  std::string name;               // the host name the client dialled
  bool tls = false;               // the connection is encrypted
  std::vector<std::string> auth;  // mechanisms the server offers
};

// One SASL mechanism. Start gives the mechanism's name and its initial response (may be
// empty); Next answers a server challenge (`more`) or sees the server's success text.
class Auth {
 public:
  struct Begin {
    std::string mechanism;
    std::string initial_response;
  };
  virtual ~Auth() = default;
  virtual Expected<Begin> Start(const ServerInfo& server) = 0;
  virtual Expected<std::string> Next(std::string_view challenge, bool more) = 0;
  // The reason for a refusal the server explained in a challenge before refusing; "" if none.
  virtual std::string Refusal() const { return {}; }
};

// PLAIN (RFC 4616). Refuses a connection without TLS unless `host` is localhost, 127.0.0.1 or
// ::1, and refuses to run against another host than `host`.
std::unique_ptr<Auth> PlainAuth(std::string identity, std::string username, std::string password,
                                std::string host);
// LOGIN: answers the challenges "Username:" and "Password:" and nothing else.
std::unique_ptr<Auth> LoginAuth(std::string username, std::string password);
// CRAM-MD5 (RFC 2195): the user name and the HMAC-MD5 of the challenge, in hexadecimal.
std::unique_ptr<Auth> CramMd5Auth(std::string username, std::string secret);

// How long the client waits for each step, in seconds: those of RFC 5321 §4.5.3.2. A server
// that stops answering ends the session with a time-out; one that scans a message for minutes
// before its final answer is waited for, since giving up then would send the message twice.
struct Timeouts {
  int greeting = 300;    // the 220 greeting, and the TLS handshake
  int command = 300;     // each command and its reply (EHLO, AUTH, MAIL, RCPT, QUIT, ...)
  int data_start = 120;  // DATA and its 354
  int data_block = 180;  // each block of the message
  int data_end = 600;    // the final "." and its reply
  // QUIT: the message has been taken, whatever the answer; a server slow to say goodbye must not
  // hold the news that the message went (a process killed meanwhile would send it again).
  int quit = 10;
};

struct DialOptions {
  bool implicit_tls = false;  // TLS at once (port 465)
  int connect_timeout_seconds = 10;
  Timeouts timeouts;
};

class Client {
 public:
  // Connects, wraps in TLS when asked, and reads the server's 220 greeting.
  static Expected<Client> Dial(const std::string& host, std::uint16_t port,
                               const DialOptions& options);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // EHLO with `local_name`, HELO when EHLO is refused.
  MaybeError Hello(std::string_view local_name);
  // Whether the server offered the extension (name in any case); `params` gets its parameters.
  bool Extension(std::string_view name, std::string* params = nullptr) const;
  const std::vector<std::string>& AuthMechanisms() const { return auth_; }
  bool Tls() const;
  const std::string& ServerName() const { return host_; }
  // The code of the server's reply to the last command; 0 when the command failed before a
  // whole reply was read (a failed read or write, a time-out, a malformed reply): such a failure
  // says nothing of what the server thinks of the message.
  int LastReplyCode() const { return last_code_; }

  // STARTTLS, the handshake with the host's certificate checked, and EHLO again.
  MaybeError StartTls();
  MaybeError Authenticate(Auth& auth);
  // MAIL FROM:<from>, with BODY=8BITMIME when the server offers 8BITMIME.
  MaybeError Mail(std::string_view from);
  MaybeError Rcpt(std::string_view to);
  // DATA: `body` writes the message through a dot-stuffing writer; the final "." is sent only
  // when it succeeds. When it fails the connection is dropped, so nothing half-written is
  // delivered.
  MaybeError Data(const std::function<MaybeError(Writer&)>& body);
  MaybeError Quit();

 private:
  Client(std::unique_ptr<detail::Connection> connection, std::string host, Timeouts timeouts);
  struct Reply {
    int code = 0;
    std::string text;  // the reply's lines without codes, joined by "\n"
  };
  // Sends one command line and reads the reply; `expect` is a code or a code prefix (2 = 2xx).
  Expected<Reply> Command(std::string_view line, int expect);
  Expected<Reply> Command(std::string_view line, int expect, int timeout_seconds);
  Expected<Reply> ReadReply(int expect);
  MaybeError Ehlo(std::string_view local_name);

  std::unique_ptr<detail::Connection> conn_;
  std::string host_;
  Timeouts timeouts_;
  std::string local_name_ = "localhost";
  std::map<std::string, std::string, std::less<>> ext_;  // extension name (upper case) -> params
  std::vector<std::string> auth_;
  int last_code_ = 0;
};

}  // namespace tarq::mail::smtp
