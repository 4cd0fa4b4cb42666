// The "oauth" object of "config.json"'s "smtp" (see account.h).
#include "tarq/oauth/account.h"

#include <nlohmann/json.hpp>

namespace tarq::oauth {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member named `key`: exactly first, then in any letter case.
const Json* Member(const Json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (EqualFold(it.key(), key)) return &*it;
  return nullptr;
}

// The text of `key`, "" when missing; a fault when it is not text.
Expected<std::string> Text(const Json& object, std::string_view key) {
  const Json* v = Member(object, key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string())
    return Error("\"smtp\".\"oauth\".\"" + std::string(key) + "\" debe ser un texto");
  return v->get<std::string>();
}

}  // namespace

Expected<OAuthAccount> ReadOAuthAccount(const Json& object) {
  if (!object.is_object()) return Error("\"smtp\".\"oauth\" debe ser un objeto");
  OAuthAccount account;
  auto provider = Text(object, "provider");
  auto client_id = Text(object, "client_id");
  auto tenant = Text(object, "tenant");
  auto token = Text(object, "token");
  auto secret = Text(object, "client_secret");
  for (auto* field : {&provider, &client_id, &tenant, &token, &secret})
    if (!*field) return field->error();
  auto kind = KindFromName(*provider);
  if (!kind)
    return Error("\"smtp\".\"oauth\".\"provider\" debe ser \"microsoft\" o \"google\", no \"" +
                 *provider + "\"");
  if (client_id->empty()) return Error("\"smtp\".\"oauth\" no tiene \"client_id\"");
  if (token->empty()) return Error("\"smtp\".\"oauth\" no tiene \"token\"");
  account.provider = *kind;
  account.client_id = std::move(*client_id);
  account.tenant = std::move(*tenant);
  account.token = std::move(*token);
  account.client_secret = std::move(*secret);
  return account;
}

void WriteOAuthAccount(JsonWriter& writer, const OAuthAccount& account) {
  writer.BeginObject()
      .Member("provider", KindName(account.provider))
      .Member("client_id", account.client_id);
  if (!account.tenant.empty()) writer.Member("tenant", account.tenant);
  writer.Member("token", account.token);
  if (!account.client_secret.empty()) writer.Member("client_secret", account.client_secret);
  writer.EndObject();
}

}  // namespace tarq::oauth
