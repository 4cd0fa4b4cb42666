// The process's throw entry point, recording stacks (see throw_stacks.h). Kept apart from other
// code: this file must not see the C++ ABI header's own declaration of __cxa_throw, whose form
// differs between compilers.
#include "tarq/throw_stacks.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <unwind.h>

#include <cstdlib>

namespace tarq {
namespace {

constexpr std::size_t kFrames = 64;
constexpr std::size_t kRecords = 4;

struct ThrowRecord {
  const void* object = nullptr;
  std::size_t frames = 0;
  void* stack[kFrames];
};

thread_local bool t_record_throws = false;
thread_local ThrowRecord t_records[kRecords];
thread_local std::size_t t_next_record = 0;

struct Walk {
  void** frames;
  std::size_t count;
  std::size_t max;
  std::size_t skip;
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* arg) {
  Walk* w = static_cast<Walk*>(arg);
  if (w->skip > 0) {
    --w->skip;
    return _URC_NO_REASON;
  }
  void* ip = reinterpret_cast<void*>(_Unwind_GetIP(context));
  if (!ip || w->count == w->max) return _URC_END_OF_STACK;
  w->frames[w->count++] = ip;
  return _URC_NO_REASON;
}

void Record(const void* object) {
  ThrowRecord& r = t_records[t_next_record++ % kRecords];
  r.object = object;
  Walk w{r.stack, 0, kFrames, 1};  // without this file's own frame
  _Unwind_Backtrace(OnFrame, &w);
  r.frames = w.count;
}

}  // namespace

void EnableThrowStacks() { t_record_throws = true; }

std::size_t RecordedThrowStack(const void* object, void** frames, std::size_t max) {
  if (!object) return 0;
  for (const ThrowRecord& r : t_records) {
    if (r.object != object || r.frames == 0) continue;
    std::size_t n = r.frames < max ? r.frames : max;
    for (std::size_t i = 0; i < n; ++i) frames[i] = r.stack[i];
    return n;
  }
  return 0;
}

}  // namespace tarq

#ifdef _WIN32
// Windows (static runtime): the linker sends every call of __cxa_throw here (--wrap).
extern "C" [[noreturn]] void __real___cxa_throw(void* object, void* type,
                                                void (*destructor)(void*));
extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, void* type,
                                                void (*destructor)(void*)) {
  if (tarq::t_record_throws) tarq::Record(object);
  __real___cxa_throw(object, type, destructor);
}
#else
// Records the stack of a throw on a request thread, then throws as the runtime does.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (tarq::t_record_throws) tarq::Record(object);
  if (!real) std::abort();
  real(object, type, destructor);
  __builtin_unreachable();
}
#endif
