// The service log's report of a fault caught by the start-up sequence's recovery or by the
// cleanup loop: what failed and the stack where it was thrown.
#pragma once

#include <string>
#include <string_view>

namespace tarq::utils {

// Makes the calling thread's throws record their stacks, for FaultEntry.
void RecordFaultStacks();

// Inside a catch block: the fault's text, a carriage return and a line feed, and the stack
// where the exception was thrown (where it was caught, when the throw was not recorded), the
// stack cut to 10000 bytes.
std::string FaultEntry(std::string_view what);

}  // namespace tarq::utils
