// The service log "TARQapi.log": one file beside the executable, opened once, every entry
// "[TARQapi]YYYY/MM/DD hh:mm:ss text\n", appended whole under a lock.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::logger {

// Opens the log in `folder` (UTF-8), creating it with mode 0666 less the process's umask (on
// Windows: shared for reading and writing, this process appending only). Called once at
// program start.
MaybeError Open(const std::string& folder);

// One entry made of the text; a text that ends in a line feed gets no second one.
void Println(std::string_view text);

// One entry formatted like printf.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarq::logger
