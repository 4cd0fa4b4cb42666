// Running a child program to its end with empty standard input and, when asked, captured
// output.
#pragma once

#include <string>
#include <vector>

#include "tarq/error.h"

namespace tarq::platform {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct ProcessOptions {
  // Capture standard output and error; otherwise both go to the null device, so that no
  // grandchild left holding them can keep the caller waiting.
  bool capture_output = true;
};

// Runs argv[0] (looked up on PATH when it holds no "/") with argv, standard input from the
// null device and an empty signal mask, and waits for it. Fails only when the program cannot
// be started.
Expected<ProcessResult> RunProcess(const std::vector<std::string>& argv,
                                   const ProcessOptions& options = {});

}  // namespace tarq::platform
