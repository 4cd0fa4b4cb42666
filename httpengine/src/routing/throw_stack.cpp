// The stacks of caught exceptions, for recoveries outside the engine (see throw_stack.h).
#include "tarq/http/throw_stack.h"

#include <cstring>
#include <exception>

#include "tarq/throw_stacks.h"

namespace tarq::http {
namespace {

constexpr std::size_t kFrames = 64;

// The thrown object of the exception being handled (libstdc++: exception_ptr holds it).
const void* CurrentExceptionObject() {
#if defined(__GLIBCXX__)
  std::exception_ptr ep = std::current_exception();
  static_assert(sizeof(ep) == sizeof(void*));
  void* object = nullptr;
  std::memcpy(&object, &ep, sizeof object);
  return object;
#else
  return nullptr;
#endif
}

}  // namespace

void RecordThrowStacks() { EnableThrowStacks(); }

std::vector<void*> CurrentThrowStack() {
  std::vector<void*> frames(kFrames);
  frames.resize(RecordedThrowStack(CurrentExceptionObject(), frames.data(), kFrames));
  return frames;
}

}  // namespace tarq::http
