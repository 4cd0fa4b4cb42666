// Where a caught exception was thrown. Threads that ask for it record the stack of each of
// their throws, so that a fault caught later (in a recovery of the program's own) can still be
// reported with the frames of the throw rather than those of the catch.
#pragma once

#include <vector>

namespace tarq::http {

// From now on, throws on the calling thread record their stacks (request threads always do).
void RecordThrowStacks();

// Inside a catch block: the stack where the exception being handled was thrown, innermost frame
// first; empty when its thread did not record it.
std::vector<void*> CurrentThrowStack();

}  // namespace tarq::http
