// Inside the TLS module: its one exported function, the table of what it offers (see
// tls_module.h).
#include "crypto.h"
#include "tls_module.h"

extern "C" __attribute__((visibility("default"))) const tarq::mail::detail::TlsModule*
tarq_mail_tls_module() {
  using namespace tarq::mail::detail;
  static const TlsModule module{&AdoptConnection, &HmacMd5, &RandomBytes, &PostHttpsInModule};
  return &module;
}
