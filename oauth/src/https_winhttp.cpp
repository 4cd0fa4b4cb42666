// HTTPS on Windows (see https.h): WinHTTP.
#include "tarq/oauth/https.h"

namespace tarq::oauth {

Expected<HttpsAnswer> PostForm(const HttpsRequest&) {
  return Error("HTTPS: no disponible todavía en esta compilación");
}

}  // namespace tarq::oauth
