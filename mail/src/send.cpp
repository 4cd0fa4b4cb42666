// The whole sending of one message (see send.h).
#include "tarq/mail/send.h"

#include <algorithm>

#include "tarq/mail/address.h"
#include "tarq/mail/smtp.h"

namespace tarq::mail {
namespace {

constexpr int kImplicitTlsPort = 465;

bool Permanent(const smtp::Client& c) { return c.LastReplyCode() / 100 == 5; }

bool Offers(const std::vector<std::string>& mechanisms, std::string_view name) {
  return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
}

// CRAM-MD5 when offered; LOGIN when offered and PLAIN is not; PLAIN otherwise.
std::unique_ptr<smtp::Auth> ChooseAuth(const std::vector<std::string>& offered,
                                       const Account& account) {
  if (Offers(offered, "CRAM-MD5")) return smtp::CramMd5Auth(account.username, account.password);
  if (Offers(offered, "LOGIN") && !Offers(offered, "PLAIN"))
    return smtp::LoginAuth(account.username, account.password);
  return smtp::PlainAuth("", account.username, account.password, account.host);
}

}  // namespace

Expected<Envelope> EnvelopeOf(const Message& message) {
  Envelope env;
  auto from = ParseAddress(message.from);
  if (!from) return Error("mail: sender: " + from.error().text());
  env.from = std::move(from->address);
  for (const auto& value : message.to) {
    auto to = ParseAddress(value);
    if (!to) return Error("mail: recipient: " + to.error().text());
    if (std::find(env.recipients.begin(), env.recipients.end(), to->address) ==
        env.recipients.end())
      env.recipients.push_back(std::move(to->address));
  }
  if (env.recipients.empty()) return Error("mail: no recipient");
  return env;
}

Expected<Delivery> Send(const Account& account, const Message& message) {
  return Send(account, message, FreshCompositionDetails());
}

Expected<Delivery> Send(const Account& account, const Message& message,
                        const CompositionDetails& details) {
  if (auto err = CheckHeaderValues(message)) return *err;
  auto envelope = EnvelopeOf(message);
  if (!envelope) return envelope.error();
  Attempt attempt =
      Transmit(account, *envelope, [&](Writer& w) { return WriteMessage(message, details, w); });
  if (attempt.delivery && !attempt.delivery->quit_failure.empty())
    return Error("smtp: the message was accepted, but QUIT failed: " +
                 attempt.delivery->quit_failure);
  return std::move(attempt.delivery);
}

Attempt Transmit(const Account& account, const Envelope& envelope,
                 const std::function<MaybeError(Writer&)>& data) {
  auto failed = [](const Error& err, bool permanent = false) { return Attempt{err, permanent}; };
  if (account.port <= 0 || account.port > 65535)
    return failed(Error("smtp: invalid port " + std::to_string(account.port)));

  const bool implicit_tls = account.port == kImplicitTlsPort;
  auto client = smtp::Client::Dial(account.host, static_cast<std::uint16_t>(account.port),
                                   smtp::DialOptions{.implicit_tls = implicit_tls});
  if (!client) return failed(client.error());
  smtp::Client& c = *client;
  if (auto err = c.Hello("localhost")) return failed(*err);
  if (!implicit_tls && c.Extension("STARTTLS"))
    if (auto err = c.StartTls()) return failed(*err);
  if (!account.username.empty() && c.Extension("AUTH")) {
    auto auth = ChooseAuth(c.AuthMechanisms(), account);
    if (auto err = c.Authenticate(*auth)) return failed(*err);
  }
  if (auto err = c.Mail(envelope.from)) return failed(*err, Permanent(c));
  // A recipient the server refuses (a placeholder address of a domain that takes no mail, say)
  // does not keep the message from the others.
  Delivery delivery;
  bool refused_for_good = true;
  for (const auto& rcpt : envelope.recipients) {
    if (auto err = c.Rcpt(rcpt)) {
      delivery.refused.push_back(rcpt + ": " + err->text());
      refused_for_good = refused_for_good && Permanent(c);
    } else {
      delivery.accepted.push_back(rcpt);
    }
  }
  if (delivery.accepted.empty()) {
    std::string text = "smtp: every recipient was refused";
    for (const auto& r : delivery.refused) text += "; " + r;
    return failed(Error(std::move(text)), refused_for_good);
  }
  if (auto err = c.Data(data)) return failed(*err, Permanent(c));
  if (auto err = c.Quit()) delivery.quit_failure = err->text();
  return Attempt{std::move(delivery)};
}

}  // namespace tarq::mail
