// OAuth 2.0 sign-in of the SMTP client: XOAUTH2 and OAUTHBEARER (see oauth.h).
#include <algorithm>

#include "tarq/mail/oauth.h"
#include "tarq/strings.h"

namespace tarq::mail::smtp {
namespace {

// The server's reason as it wrote it, on one line and of a bounded length.
std::string ServerWords(std::string_view challenge) { return OneBoundedLine(challenge, 400); }

// What both mechanisms share: TLS required, the user name and the token without line breaks or
// the separator, and a refusal's challenge answered with `refusal_answer`.
class Bearer : public Auth {
 public:
  Bearer(std::string username, std::string token, std::string mechanism, std::string refusal_answer)
      : username_(std::move(username)),
        token_(std::move(token)),
        mechanism_(std::move(mechanism)),
        refusal_answer_(std::move(refusal_answer)) {}

  Expected<Begin> Start(const ServerInfo& server) override {
    if (!server.tls) return Error("smtp: " + mechanism_ + " refused on an unencrypted connection");
    if (username_.empty()) return Error("smtp: " + mechanism_ + " needs the account's address");
    if (token_.empty()) return Error("smtp: " + mechanism_ + " has no access token");
    auto bad = [](const std::string& s) {
      return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    };
    if (bad(username_) || bad(token_))
      return Error("smtp: " + mechanism_ + ": control character in the user name or the token");
    return Begin{mechanism_, InitialResponse(server)};
  }

  Expected<std::string> Next(std::string_view challenge, bool more) override {
    if (!more) return std::string();
    // The only challenge after the initial response is the server's reason for refusing.
    if (!reason_.empty()) return Error("smtp: unexpected server challenge");
    reason_ = ServerWords(challenge);
    if (reason_.empty()) reason_ = "(the server gave no reason)";
    return refusal_answer_;
  }

  std::string Refusal() const override { return reason_; }

 protected:
  virtual std::string InitialResponse(const ServerInfo& server) const = 0;
  const std::string& username() const { return username_; }
  const std::string& token() const { return token_; }

 private:
  std::string username_, token_, mechanism_, refusal_answer_;
  std::string reason_;
};

class XOAuth2 final : public Bearer {
 public:
  XOAuth2(std::string username, std::string token)
      : Bearer(std::move(username), std::move(token), "XOAUTH2", "") {}

 private:
  std::string InitialResponse(const ServerInfo&) const override {
    return "user=" + username() + "\x01" + "auth=Bearer " + token() + "\x01\x01";
  }
};

class OAuthBearer final : public Bearer {
 public:
  OAuthBearer(std::string username, std::string token, std::string host, std::uint16_t port)
      : Bearer(std::move(username), std::move(token), "OAUTHBEARER", "\x01"),
        host_(std::move(host)),
        port_(port) {}

 private:
  // The GS2 header's authorization identity escapes "," and "=" (RFC 5801).
  static std::string Saslname(std::string_view name) {
    std::string out;
    for (char c : name) {
      if (c == ',')
        out += "=2C";
      else if (c == '=')
        out += "=3D";
      else
        out += c;
    }
    return out;
  }
  std::string InitialResponse(const ServerInfo&) const override {
    return "n,a=" + Saslname(username()) + ",\x01" + "host=" + host_ + "\x01" +
           "port=" + std::to_string(port_) + "\x01" + "auth=Bearer " + token() + "\x01\x01";
  }
  std::string host_;
  std::uint16_t port_;
};

bool Offers(const std::vector<std::string>& offered, std::string_view name) {
  return std::find(offered.begin(), offered.end(), name) != offered.end();
}

}  // namespace

std::unique_ptr<Auth> XOAuth2Auth(std::string username, std::string access_token) {
  return std::make_unique<XOAuth2>(std::move(username), std::move(access_token));
}

std::unique_ptr<Auth> OAuthBearerAuth(std::string username, std::string access_token,
                                      std::string host, std::uint16_t port) {
  return std::make_unique<OAuthBearer>(std::move(username), std::move(access_token),
                                       std::move(host), port);
}

Expected<std::unique_ptr<Auth>> ChooseOAuth(const std::vector<std::string>& offered,
                                            std::string username, std::string access_token,
                                            std::string host, std::uint16_t port) {
  if (Offers(offered, "XOAUTH2")) return XOAuth2Auth(std::move(username), std::move(access_token));
  if (Offers(offered, "OAUTHBEARER"))
    return OAuthBearerAuth(std::move(username), std::move(access_token), std::move(host), port);
  return Error("smtp: the server offers no OAuth sign-in (XOAUTH2 or OAUTHBEARER)");
}

}  // namespace tarq::mail::smtp
