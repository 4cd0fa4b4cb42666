// SASL mechanisms of the SMTP client: PLAIN, LOGIN and CRAM-MD5 (see smtp.h).
#include <array>

#include "crypto.h"
#include "tarq/mail/smtp.h"

namespace tarq::mail::smtp {
namespace {

bool IsLocalhost(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

class Plain final : public Auth {
 public:
  Plain(std::string identity, std::string username, std::string password, std::string host)
      : identity_(std::move(identity)),
        username_(std::move(username)),
        password_(std::move(password)),
        host_(std::move(host)) {}

  Expected<Begin> Start(const ServerInfo& server) override {
    // The password travels in the clear with PLAIN: only over TLS, or to this machine.
    if (!server.tls && !IsLocalhost(server.name))
      return Error("smtp: PLAIN authentication refused on an unencrypted connection");
    if (server.name != host_) return Error("smtp: wrong host name");
    std::string response = identity_;
    response.append(1, '\0').append(username_).append(1, '\0').append(password_);
    return Begin{"PLAIN", std::move(response)};
  }
  Expected<std::string> Next(std::string_view, bool more) override {
    if (more) return Error("smtp: unexpected server challenge");
    return std::string();
  }

 private:
  std::string identity_, username_, password_, host_;
};

class Login final : public Auth {
 public:
  Login(std::string username, std::string password)
      : username_(std::move(username)), password_(std::move(password)) {}

  Expected<Begin> Start(const ServerInfo&) override { return Begin{"LOGIN", ""}; }
  Expected<std::string> Next(std::string_view challenge, bool more) override {
    if (!more) return std::string();
    if (challenge == "Username:") return username_;
    if (challenge == "Password:") return password_;
    return Error("smtp: unexpected server challenge: " + std::string(challenge));
  }

 private:
  std::string username_, password_;
};

class CramMd5 final : public Auth {
 public:
  CramMd5(std::string username, std::string secret)
      : username_(std::move(username)), secret_(std::move(secret)) {}

  Expected<Begin> Start(const ServerInfo&) override { return Begin{"CRAM-MD5", ""}; }
  Expected<std::string> Next(std::string_view challenge, bool more) override {
    if (!more) return std::string();
    auto digest = detail::HmacMd5(secret_, challenge);
    if (!digest) return digest.error();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string answer = username_ + " ";
    for (std::uint8_t b : *digest) {
      answer += kHex[b >> 4];
      answer += kHex[b & 15];
    }
    return answer;
  }

 private:
  std::string username_, secret_;
};

}  // namespace

std::unique_ptr<Auth> PlainAuth(std::string identity, std::string username, std::string password,
                                std::string host) {
  return std::make_unique<Plain>(std::move(identity), std::move(username), std::move(password),
                                 std::move(host));
}
std::unique_ptr<Auth> LoginAuth(std::string username, std::string password) {
  return std::make_unique<Login>(std::move(username), std::move(password));
}
std::unique_ptr<Auth> CramMd5Auth(std::string username, std::string secret) {
  return std::make_unique<CramMd5>(std::move(username), std::move(secret));
}

}  // namespace tarq::mail::smtp
