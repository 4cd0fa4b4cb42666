// The lock of standard error (see error_output.h).
#include "error_output.h"

namespace tarq::http::detail {

std::mutex& ErrorMutex() {
  static std::mutex* m = new std::mutex();  // never destroyed: threads report until the end
  return *m;
}

}  // namespace tarq::http::detail
