// The access token of a mail account that signs in with OAuth 2.0 ("smtp"."oauth" of
// "config.json"): obtained from the refresh token when a mail needs one, kept until shortly before
// it expires, one refresh at a time for the whole service.
//
// A refresh token the provider rotates is kept in the service's own store (tarq/oauth/
// rotated_token.h); the service never writes "config.json". A new sign-in saved by TarqConfig
// has another digest, so the store is then ignored (and TarqConfig forgets it). A rotated
// token that cannot be stored is kept in memory and used until it is stored or the service ends,
// since the provider may have spent the one it replaced.
//
// A refresh the provider refuses for good (invalid_grant: the password changed, the app was
// revoked) means the account must sign in again: the service logs it once, writes the sign-in
// record (tarq/oauth/sign_in_state.h) and asks the provider no more until "config.json" holds
// another token; mails wait in the outbox meanwhile. A refresh that succeeds removes the record.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "tarq/error.h"
#include "tarq/mail/send.h"
#include "tarq/oauth/account.h"
#include "utils/config.h"

namespace tarq::utils {

class MailTokens {
 public:
  // `folder`: the folder of "config.json", its secrets, the store and the sign-in record.
  explicit MailTokens(std::filesystem::path folder);

  // An access token for `account` (its SMTP user `user`, for the log), or why there is none.
  Expected<std::string> AccessToken(const oauth::OAuthAccount& account, const std::string& user);
  // The SMTP server refused `access_token`: the next call refreshes, whatever its age.
  void Forget(const std::string& access_token);

 private:
  Expected<std::string> RefreshToken(const oauth::OAuthAccount& account, const std::string& digest);
  // Stores a rotated token, or keeps it in memory when the store cannot be written.
  void KeepRotated(const std::string& digest, const std::string& refresh_token);
  Error SignInAgain(const oauth::OAuthAccount& account, const std::string& user,
                    const std::string& digest, const std::string& reason);

  const std::filesystem::path folder_;
  std::mutex mutex_;    // held through a refresh: one at a time
  std::string digest_;  // the "config.json" token the access token came from
  std::string access_;
  std::chrono::steady_clock::time_point renew_at_{};
  std::string refused_;  // digest of a token the provider refused for good
  bool record_checked_ = false;
  // A rotated refresh token not yet in the store, and the digest of the token it replaced.
  std::string unsaved_for_;
  std::string unsaved_;
};

// The service's tokens, for the "config.json" of the working folder.
MailTokens& ServiceMailTokens();

// The SMTP account of `conf`: with the password, or with an access token of the service's tokens
// when it signs in with OAuth; fails when such an account has no token now (or its "oauth"
// cannot be read), so that no mail goes out with the password instead.
Expected<mail::Account> MailAccount(const Config& conf);

}  // namespace tarq::utils
