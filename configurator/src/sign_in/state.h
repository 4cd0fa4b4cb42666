// The `state` of an authorization-code sign-in (RFC 6749 §10.12): a random value sent to the
// provider's sign-in page that the browser's redirect must bring back, so that a redirect of
// another sign-in, or one made up by another page, is not taken for this one's.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::config::sign_in {

// Base64url without padding (RFC 4648 §5).
std::string Base64Url(std::string_view bytes);

// A `state` of 32 bytes from the system's random source, in base64url (43 characters).
Expected<std::string> MakeState();

// Whether a redirect's `state` is the one sent, compared in time that depends on the length
// only. An empty one matches nothing.
bool SameState(std::string_view sent, std::string_view received);

}  // namespace tarq::config::sign_in
