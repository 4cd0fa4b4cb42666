// The SMTP client's protocol steps (see smtp.h).
#include <algorithm>
#include <cctype>
#include <chrono>

#include "connection.h"
#include "tarq/base64.h"
#include "tarq/mail/smtp.h"

namespace tarq::mail::smtp {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// True when `code` matches `expect`: a full code, or its first one or two digits; a negative
// `expect` takes any code.
bool CodeMatches(int code, int expect) {
  if (expect < 0) return true;
  if (expect < 10) return code / 100 == expect;
  if (expect < 100) return code / 10 == expect;
  return code == expect;
}

constexpr int kAnyCode = -1;

std::chrono::seconds Seconds(int n) { return std::chrono::seconds(n); }

MaybeError CheckLine(std::string_view s) {
  if (s.find_first_of("\r\n") != std::string_view::npos)
    return Error("smtp: a line must not contain CR or LF");
  return std::nullopt;
}

// Dot-stuffing for DATA: a line that begins with "." gets a second one; bare LF becomes CRLF.
// Writes go out in blocks.
class DotWriter final : public Writer {
 public:
  explicit DotWriter(detail::Connection& conn) : conn_(conn) {}

  MaybeError Write(std::string_view bytes) override {
    for (char c : bytes) {
      if (at_line_start_ && c == '.') buf_ += '.';
      if (c == '\n' && prev_ != '\r') buf_ += '\r';
      buf_ += c;
      at_line_start_ = c == '\n';
      prev_ = c;
    }
    return buf_.size() >= kBlock ? Flush() : std::nullopt;
  }

  // Ends the data: the last line is closed and the lone "." sent.
  MaybeError Close() {
    if (!at_line_start_) buf_ += prev_ == '\r' ? "\n" : "\r\n";
    buf_ += ".\r\n";
    return Flush();
  }

 private:
  static constexpr std::size_t kBlock = 32 * 1024;
  MaybeError Flush() {
    auto err = conn_.Write(buf_);
    buf_.clear();
    return err;
  }
  detail::Connection& conn_;
  std::string buf_;
  bool at_line_start_ = true;
  char prev_ = '\n';
};

}  // namespace

Client::Client(std::unique_ptr<detail::Connection> connection, std::string host, Timeouts timeouts)
    : conn_(std::move(connection)), host_(std::move(host)), timeouts_(timeouts) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Expected<Client> Client::Dial(const std::string& host, std::uint16_t port,
                              const DialOptions& options) {
  auto conn = std::make_unique<detail::Connection>(Seconds(options.timeouts.greeting));
  if (auto err = conn->Connect(host, port, Seconds(options.connect_timeout_seconds))) return *err;
  if (options.implicit_tls)
    if (auto err = conn->StartTls(host)) return *err;
  Client client(std::move(conn), host, options.timeouts);
  if (auto greeting = client.ReadReply(220); !greeting) return greeting.error();
  return client;
}

bool Client::Tls() const { return conn_->tls(); }

Expected<Client::Reply> Client::ReadReply(int expect) {
  Reply reply;
  last_code_ = 0;
  for (bool more = true; more;) {
    auto line = conn_->ReadLine();
    if (!line) return line.error();
    const std::string& l = *line;
    if (l.size() < 3 ||
        !std::all_of(l.begin(), l.begin() + 3,
                     [](unsigned char c) { return std::isdigit(c) != 0; }) ||
        (l.size() > 3 && l[3] != ' ' && l[3] != '-'))
      return Error("smtp: short or malformed reply: " + l);
    const int code = std::stoi(l.substr(0, 3));
    if (reply.code != 0 && code != reply.code)
      return Error("smtp: reply codes differ within one reply: " + l);
    reply.code = code;
    more = l.size() > 3 && l[3] == '-';
    if (!reply.text.empty()) reply.text += '\n';
    if (l.size() > 4) reply.text += l.substr(4);
  }
  last_code_ = reply.code;  // only a whole reply counts as the server's answer
  if (!CodeMatches(reply.code, expect)) return Error(std::to_string(reply.code) + " " + reply.text);
  return reply;
}

Expected<Client::Reply> Client::Command(std::string_view line, int expect) {
  return Command(line, expect, timeouts_.command);
}

Expected<Client::Reply> Client::Command(std::string_view line, int expect, int timeout) {
  last_code_ = 0;  // a failed write below leaves no answer of the server's
  if (auto err = CheckLine(line)) return *err;
  conn_->SetTimeout(Seconds(timeout));
  if (auto err = conn_->Write(std::string(line) + "\r\n")) return *err;
  return ReadReply(expect);
}

MaybeError Client::Ehlo(std::string_view local_name) {
  auto reply = Command("EHLO " + std::string(local_name), 250);
  if (!reply) return reply.error();
  ext_.clear();
  auth_.clear();
  std::string_view text = reply->text;
  bool first = true;  // the first line is the server's greeting, not an extension
  while (!text.empty()) {
    const std::size_t nl = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(std::min(nl + 1, text.size()));
    if (std::exchange(first, false)) continue;
    const std::size_t sp = line.find(' ');
    const std::string key = Upper(line.substr(0, sp));
    const std::string params = sp == std::string_view::npos ? "" : std::string(line.substr(sp + 1));
    ext_[key] = params;
  }
  if (auto it = ext_.find("AUTH"); it != ext_.end()) {
    std::string_view list = it->second;
    while (!list.empty()) {
      const std::size_t sp = std::min(list.find(' '), list.size());
      if (sp > 0) auth_.push_back(Upper(list.substr(0, sp)));
      list.remove_prefix(std::min(sp + 1, list.size()));
    }
  }
  return std::nullopt;
}

MaybeError Client::Hello(std::string_view local_name) {
  if (auto err = CheckLine(local_name)) return err;
  local_name_ = std::string(local_name);
  if (!Ehlo(local_name_)) return std::nullopt;
  ext_.clear();
  auth_.clear();
  if (auto reply = Command("HELO " + local_name_, 250); !reply) return reply.error();
  return std::nullopt;
}

bool Client::Extension(std::string_view name, std::string* params) const {
  auto it = ext_.find(Upper(name));
  if (it == ext_.end()) return false;
  if (params != nullptr) *params = it->second;
  return true;
}

MaybeError Client::StartTls() {
  if (auto reply = Command("STARTTLS", 220); !reply) return reply.error();
  if (auto err = conn_->StartTls(host_)) return err;
  return Ehlo(local_name_);
}

MaybeError Client::Authenticate(Auth& auth) {
  auto begin = auth.Start(ServerInfo{host_, Tls(), auth_});
  if (!begin) return begin.error();
  std::string line = "AUTH " + begin->mechanism;
  if (!begin->initial_response.empty()) line += " " + base64::Encode(begin->initial_response);
  auto reply = Command(line, kAnyCode);
  while (true) {
    if (!reply) return reply.error();
    if (reply->code != 334 && reply->code != 235) {
      std::string text = std::to_string(reply->code) + " " + reply->text;
      if (const std::string why = auth.Refusal(); !why.empty()) text += " (" + why + ")";
      return Error(std::move(text));
    }
    Expected<std::string> challenge = reply->text;
    if (reply->code == 334) challenge = base64::Decode(reply->text);
    auto answer = challenge ? auth.Next(*challenge, reply->code == 334) : challenge;
    if (!answer) {
      // Cancel the exchange (RFC 4954); the server's answer to that adds nothing.
      (void)Command("*", kAnyCode);
      return answer.error();
    }
    if (reply->code == 235) return std::nullopt;
    reply = Command(base64::Encode(*answer), kAnyCode);
  }
}

MaybeError Client::Mail(std::string_view from) {
  if (auto err = CheckLine(from)) return err;
  std::string line = "MAIL FROM:<" + std::string(from) + ">";
  if (Extension("8BITMIME")) line += " BODY=8BITMIME";
  if (auto reply = Command(line, 250); !reply) return reply.error();
  return std::nullopt;
}

MaybeError Client::Rcpt(std::string_view to) {
  if (auto err = CheckLine(to)) return err;
  if (auto reply = Command("RCPT TO:<" + std::string(to) + ">", 25); !reply) return reply.error();
  return std::nullopt;
}

MaybeError Client::Data(const std::function<MaybeError(Writer&)>& body) {
  if (auto reply = Command("DATA", 354, timeouts_.data_start); !reply) return reply.error();
  last_code_ = 0;  // from here a failed write or read is no answer of the server's
  conn_->SetTimeout(Seconds(timeouts_.data_block));
  DotWriter writer(*conn_);
  if (auto err = body(writer)) {
    conn_->Abort();
    return err;
  }
  if (auto err = writer.Close()) return err;
  conn_->SetTimeout(Seconds(timeouts_.data_end));
  if (auto reply = ReadReply(250); !reply) return reply.error();
  return std::nullopt;
}

MaybeError Client::Quit() {
  if (auto reply = Command("QUIT", 221, timeouts_.quit); !reply) return reply.error();
  return std::nullopt;
}

}  // namespace tarq::mail::smtp
