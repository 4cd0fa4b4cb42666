// The whole sending of one message (see send.h).
#include "tarq/mail/send.h"

#include <algorithm>

#include "tarq/mail/address.h"
#include "tarq/mail/oauth.h"
#include "tarq/mail/smtp.h"

namespace tarq::mail {
namespace {

constexpr int kImplicitTlsPort = 465;

bool Permanent(const smtp::Client& c) { return c.LastReplyCode() / 100 == 5; }

bool Offers(const std::vector<std::string>& mechanisms, std::string_view name) {
  return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
}

// With an access token, the OAuth mechanism the server offers. With a password, CRAM-MD5 when
// offered; LOGIN when offered and PLAIN is not; PLAIN otherwise.
Expected<std::unique_ptr<smtp::Auth>> ChooseAuth(const std::vector<std::string>& offered,
                                                 const Account& account) {
  if (!account.access_token.empty())
    return smtp::ChooseOAuth(offered, account.username, account.access_token, account.host,
                             static_cast<std::uint16_t>(account.port));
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
  std::vector<Refusal> failed = attempt.refused;
  failed.insert(failed.end(), attempt.owed.begin(), attempt.owed.end());
  if (attempt.delivered.empty()) {
    // A failure of the whole session (no connection, say) is told once; refusals one by one.
    if (!attempt.session_failure.empty() &&
        std::all_of(failed.begin(), failed.end(),
                    [&](const Refusal& r) { return r.reason == attempt.session_failure; }))
      return Error(attempt.session_failure);
    std::string text = "smtp: every recipient was refused";
    for (const auto& r : failed) text += "; " + r.address + ": " + r.reason;
    return Error(std::move(text));
  }
  if (!attempt.quit_failure.empty())
    return Error("smtp: the message was accepted, but QUIT failed: " + attempt.quit_failure);
  Delivery delivery{std::move(attempt.delivered), {}, {}};
  for (const auto& r : failed) delivery.refused.push_back(r.address + ": " + r.reason);
  return delivery;
}

Attempt Transmit(const Account& account, const Envelope& envelope,
                 const std::function<MaybeError(Writer&)>& data) {
  Attempt attempt;
  // Every recipient not yet settled gets the failure: for good when the server's answer was a
  // 5xx, for now otherwise (a 4xx, a failed read or write, a time-out).
  auto all_failed = [&](const std::vector<std::string>& recipients, const Error& err,
                        bool permanent) {
    if (attempt.session_failure.empty()) attempt.session_failure = err.text();
    for (const auto& rcpt : recipients)
      (permanent ? attempt.refused : attempt.owed).push_back(Refusal{rcpt, err.text()});
    return std::move(attempt);
  };
  if (account.port <= 0 || account.port > 65535)
    return all_failed(envelope.recipients,
                      Error("smtp: invalid port " + std::to_string(account.port)), false);

  const bool implicit_tls = account.port == kImplicitTlsPort;
  auto client = smtp::Client::Dial(account.host, static_cast<std::uint16_t>(account.port),
                                   smtp::DialOptions{.implicit_tls = implicit_tls});
  if (!client) return all_failed(envelope.recipients, client.error(), false);
  smtp::Client& c = *client;
  if (auto err = c.Hello("localhost")) return all_failed(envelope.recipients, *err, false);
  if (!implicit_tls && c.Extension("STARTTLS"))
    if (auto err = c.StartTls()) return all_failed(envelope.recipients, *err, false);
  if (!account.username.empty() && c.Extension("AUTH")) {
    auto auth = ChooseAuth(c.AuthMechanisms(), account);
    if (!auth) return all_failed(envelope.recipients, auth.error(), false);
    if (auto err = c.Authenticate(**auth)) {
      // A token the server refused is not tried again: its owner gets a new one first.
      if (!account.access_token.empty() && c.LastReplyCode() >= 500 && account.token_refused)
        account.token_refused();
      return all_failed(envelope.recipients, *err, false);
    }
  }
  if (auto err = c.Mail(envelope.from)) return all_failed(envelope.recipients, *err, Permanent(c));
  // A recipient the server refuses (a placeholder address of a domain that takes no mail, say)
  // does not keep the message from the others.
  std::vector<std::string> accepted;
  for (const auto& rcpt : envelope.recipients) {
    if (auto err = c.Rcpt(rcpt)) {
      const bool permanent = Permanent(c);
      (permanent ? attempt.refused : attempt.owed).push_back(Refusal{rcpt, err->text()});
      if (c.LastReplyCode() == 0) {  // the session itself failed: nobody after is reached
        const auto next = std::find(envelope.recipients.begin(), envelope.recipients.end(), rcpt);
        return all_failed({next + 1, envelope.recipients.end()}, *err, false);
      }
    } else {
      accepted.push_back(rcpt);
    }
  }
  if (accepted.empty()) return attempt;
  if (auto err = c.Data(data)) return all_failed(accepted, *err, Permanent(c));
  attempt.delivered = std::move(accepted);
  if (auto err = c.Quit()) attempt.quit_failure = err->text();
  return attempt;
}

}  // namespace tarq::mail
