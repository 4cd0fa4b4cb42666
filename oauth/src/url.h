// The parts of an "https://" address, as the HTTPS transports need them. Internal to tarq_oauth.
#pragma once

#include <string>

#include "tarq/error.h"

namespace tarq::oauth::detail {

struct HttpsUrl {
  std::string host;    // without brackets
  std::string port;    // "443" when not given
  std::string target;  // "/path?query", "/" when empty
};

// Refuses any scheme but https: a token never travels in the clear.
Expected<HttpsUrl> SplitHttpsUrl(const std::string& url);

}  // namespace tarq::oauth::detail
