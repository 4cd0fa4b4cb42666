// One HTTPS POST of a form, the transport of the token endpoints: the server's certificate is
// checked against the system's trusted roots (and, when given, those of a PEM file) and against
// the host name; every step has a time-out. Windows: WinHTTP. Linux: OpenSSL, in the mail
// library's TLS module, loaded only when a request is made.
#pragma once

#include <chrono>
#include <string>

#include "tarq/error.h"

namespace tarq::oauth {

struct HttpsRequest {
  std::string url;                   // "https://host[:port]/path[?query]"
  std::string form;                  // application/x-www-form-urlencoded body
  std::string ca_file;               // "" or a PEM file of further trusted roots
  std::chrono::seconds timeout{30};  // for each of connecting, sending and receiving
};

struct HttpsAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
};

// The answer, whatever its status; fails only when no answer came ("no se pudo conectar con
// <host>: <why>" and the like). The text never holds the form.
Expected<HttpsAnswer> PostForm(const HttpsRequest& request);

// application/x-www-form-urlencoded encoding of one name or value.
std::string FormEncode(std::string_view text);

}  // namespace tarq::oauth
