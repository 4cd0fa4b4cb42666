// Loading the TLS module at run time (see tls_module.h).
#include "tls_module.h"

#include <dlfcn.h>

namespace tarq::mail::detail {
namespace {

Error LoadError() {
  const char* text = ::dlerror();
  return Error(std::string("mail: cannot load the TLS module: ") +
               (text != nullptr ? text : "unknown failure"));
}

Expected<const TlsModule*> Load() {
  // Kept loaded for the life of the process: its connections and their code stay valid.
  void* library = ::dlopen(kTlsModuleFile, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return LoadError();
  auto entry = reinterpret_cast<TlsModuleEntry>(::dlsym(library, kTlsModuleEntry));
  if (entry == nullptr) return LoadError();
  return entry();
}

}  // namespace

const Expected<const TlsModule*>& LoadTlsModule() {
  static const Expected<const TlsModule*> module = Load();
  return module;
}

}  // namespace tarq::mail::detail
