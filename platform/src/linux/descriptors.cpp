// The descriptor limit on Linux: the soft RLIMIT_NOFILE raised to the hard one.
#include "tarq/platform/descriptors.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarq::platform {

MaybeError RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Error(std::string("getrlimit RLIMIT_NOFILE: ") + std::strerror(errno));
  }
  if (limit.rlim_cur == limit.rlim_max) return std::nullopt;
  const rlim_t was = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Error("setrlimit RLIMIT_NOFILE from " + std::to_string(was) + " to " +
                 std::to_string(limit.rlim_max) + ": " + std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace tarq::platform
