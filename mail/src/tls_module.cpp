// Loading the TLS module at run time (see tls_module.h).
#include "tls_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tarq::mail::detail {
namespace {

Error LoadError() {
  const char* text = ::dlerror();
  return Error(std::string("mail: cannot load the TLS module: ") +
               (text != nullptr ? text : "unknown failure"));
}

// The folders the loader searches for a library that the program itself opens: LD_LIBRARY_PATH,
// the program's RUNPATH ($ORIGIN expanded), the system's. A dlopen by bare name would search the
// RUNPATH of its caller, and the caller is not always the program: AddressSanitizer's dlopen is a
// library of its own.
std::vector<std::string> ProgramSearchPath() {
  void* program = ::dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return {};
  Dl_serinfo size{};
  std::vector<std::string> folders;
  if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
        ::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    }
  }
  ::dlclose(program);
  return folders;
}

void* Open() {
  for (const std::string& folder : ProgramSearchPath()) {
    const std::string path = folder + "/" + kTlsModuleFile;
    if (::access(path.c_str(), F_OK) == 0) return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Not in those folders: the loader's own search, and its text when that fails too.
  return ::dlopen(kTlsModuleFile, RTLD_NOW | RTLD_LOCAL);
}

Expected<const TlsModule*> Load() {
  // Kept loaded for the life of the process: its connections and their code stay valid.
  void* library = Open();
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
