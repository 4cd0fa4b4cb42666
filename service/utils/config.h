// The service's configuration ("config.json") and its working directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tarq/error.h"
#include "tarq/json_reader.h"
#include "tarq/oauth/account.h"

namespace tarq::utils {

struct Smtp {
  std::string Host;
  std::string User;
  std::string Password;  // clear after a successful Read
  std::int32_t Port = 0;
  // "oauth": the account signs in with OAuth 2.0 (tarq/oauth/account.h) instead of the password.
  std::optional<oauth::OAuthAccount> OAuth;
  std::string OAuthFault;  // why "oauth" could not be read; then no mail is sent
};

struct Colors {
  std::string Header;
  std::string Body;
};

struct Config {
  std::string Port;        // "port"
  std::string DirTarq;     // "dirtarq"
  std::string DirEmpresa;  // "dirempresa"
  std::string Usertarq;    // "usertarq"
  utils::Smtp Smtp;        // "smtp" (any letter case)
  utils::Colors Colors;    // "Colors" (any letter case)

  // Fills this record from "config.json" in the working directory. Missing keys keep their
  // values; see config.cpp for the failures, which are logged too.
  MaybeError Read();

  // The start-up's reading: the file must be read without a fault and meet the rules every
  // judge of a configuration applies (tarq/config_rules.h: a port from "1" to "65535", the
  // company's folder, a password that deciphers). Logs nothing; the failure is one line that
  // names the file and what is wrong with it.
  MaybeError ReadForStart();

 private:
  struct Fault {
    std::string text;
    bool password = false;  // the stored password is not Base64
  };
  // Fills the record as Read does, without logging.
  std::optional<Fault> Fill();
  // "smtp"."oauth" into Smtp.OAuth, or its fault into Smtp.OAuthFault.
  std::string ReadOAuth(const Json& value);
};

// The company folder ("dirempresa") as `conf.Read()` would leave it in a copy of `conf`. A reading
// without a fault is kept while "config.json" keeps its stamp (tarq/platform/file_stamp.h), so an
// operation that only needs the folder does not read and decode the file again; a reading with a
// fault is never kept, and logs as Read does each time.
std::string CompanyFolder(const Config& conf);

// Working directories, set once by the start-up sequence before the server listens.
// Dir_files, Dir_promos and Dir_templates end in "/"; Dir_public does not.
extern std::string Dir_root;
extern std::string Dir_files;
extern std::string Dir_promos;
extern std::string Dir_templates;
extern std::string Dir_public;

// Sets the working directories (development or production run); always succeeds.
MaybeError Read_Dirs();

}  // namespace tarq::utils
