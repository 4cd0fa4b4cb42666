// Fault reports with the stack of the throw (see fault.h). The stack is symbolised with
// libbacktrace, as the HTTP engine's reports are (one configuration of Boost.Stacktrace in the
// whole program).
#define BOOST_STACKTRACE_LINK
#include "utils/fault.h"

#include <boost/stacktrace.hpp>

#include <iomanip>
#include <sstream>
#include <vector>

#include "tarq/http/throw_stack.h"

namespace tarq::utils {

void RecordFaultStacks() { http::RecordThrowStacks(); }

std::string FaultEntry(std::string_view what) {
  std::ostringstream stack;
  const std::vector<void*> thrown = http::CurrentThrowStack();
  if (thrown.empty()) {
    stack << boost::stacktrace::stacktrace();
  } else {
    for (std::size_t i = 0; i < thrown.size(); ++i)
      stack << std::setw(2) << i << "# " << boost::stacktrace::frame(thrown[i]) << '\n';
  }
  return std::string(what) + "\r\n" + stack.str().substr(0, 10000);
}

}  // namespace tarq::utils
