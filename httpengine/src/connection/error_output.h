// Standard error is written by several threads (fault reports, failed accepts, workers that
// cannot start): one lock keeps each report whole.
#pragma once

#include <mutex>

namespace tarq::http::detail {

// Held while writing to standard error.
std::mutex& ErrorMutex();

}  // namespace tarq::http::detail
