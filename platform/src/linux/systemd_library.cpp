// Loading libsystemd at run time (see systemd_library.h).
#include "systemd_library.h"

#include <dlfcn.h>

#include <string>

namespace tarq::platform::service {
namespace {

std::string LoadError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown failure";
}

template <class F>
bool Find(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

Expected<SystemdLibrary> Load() {
  // Kept loaded for the life of the process.
  void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Error(LoadError());
  SystemdLibrary functions;
  if (!Find(library, "sd_notify", functions.notify) ||
      !Find(library, "sd_journal_send", functions.journal_send)) {
    return Error(LoadError());
  }
  return functions;
}

}  // namespace

const Expected<SystemdLibrary>& Systemd() {
  static const Expected<SystemdLibrary> library = Load();
  return library;
}

}  // namespace tarq::platform::service
