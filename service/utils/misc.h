// Small helpers of the service: padding of keys and the logging of failures.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::utils {

// `text` repeated `count` times; "" for a count of 0 or less.
std::string PadTimes(std::string_view text, int count);

// PadTimes(pad, width - bytes of text) + text. A text of width bytes or more is never cut.
std::string PadLeft(std::string_view text, int width, std::string_view pad);

// The whole content of a file named by a UTF-8 path, or the reason it cannot be read
// ("open PATH: reason").
Expected<std::string> ReadFile(const std::string& path);

// Writes the error's text as one service-log entry when there is an error.
void CheckErr(const MaybeError& err);

}  // namespace tarq::utils
