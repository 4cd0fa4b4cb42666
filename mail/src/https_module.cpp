// One HTTPS POST on Linux (see https_post.h): OpenSSL's, through the TLS module.
#include "tarq/mail/https_post.h"
#include "tls_module.h"

namespace tarq::mail {

Expected<HttpsAnswer> PostHttps(const HttpsPost& request) {
  const Expected<const detail::TlsModule*>& module = detail::LoadTlsModule();
  if (!module) return module.error();
  return (*module)->post_https(request);
}

}  // namespace tarq::mail
