// HTTPS on Linux (see https.h): the request goes to the mail library's TLS module.
#include "tarq/oauth/https.h"

namespace tarq::oauth {

Expected<HttpsAnswer> PostForm(const HttpsRequest&) {
  return Error("HTTPS: no disponible todavía en esta compilación");
}

}  // namespace tarq::oauth
