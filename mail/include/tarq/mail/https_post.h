// Linux only: one HTTPS POST through the mail library's TLS module (OpenSSL), for the OAuth
// token endpoints, so that a program maps OpenSSL only once it mails or signs in. The server's
// certificate must chain to the system's trusted roots or to those of `ca_file`, and match
// `host`; connecting, the handshake, sending and receiving each have `timeout`.
#pragma once

#include <chrono>
#include <string>

#include "tarq/error.h"

namespace tarq::mail {

struct HttpsPost {
  std::string host;
  std::string port;    // "443"
  std::string target;  // "/path?query"
  std::string content_type;
  std::string body;
  std::string ca_file;  // "" or a PEM file of further trusted roots
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(30);
};

struct HttpsAnswer {
  int status = 0;
  std::string content_type;
  std::string body;  // at most 1 MiB
};

// The answer whatever its status, or why none came: the texts name the host and the step,
// never the body sent.
Expected<HttpsAnswer> PostHttps(const HttpsPost& request);

}  // namespace tarq::mail
