// Running a child program to its end with empty standard input and captured output.
#pragma once

#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::platform {

struct ProcessResult {
  int exit_code = -1;   // the exit status, or 128 + signal number
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs argv[0] (looked up on PATH when it holds no "/") with argv, waits for it. Fails only
// when the program cannot be started.
Expected<ProcessResult> RunProcess(const std::vector<std::string>& argv);

}  // namespace tarq::platform
