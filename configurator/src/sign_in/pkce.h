// The secrets of one authorization-code sign-in (RFC 7636, RFC 6749 §10.12): the code verifier
// and its S256 challenge, which tie the code to this program, and the random `state`, which ties
// the browser's redirect to this sign-in. Both come from the system's random source.
#pragma once

#include <string>
#include <string_view>

namespace tarq::config::sign_in {

// Base64url without padding (RFC 4648 §5), as both fields are sent.
std::string Base64Url(std::string_view bytes);

// A code verifier of 43 characters: 32 random bytes in base64url.
std::string MakeCodeVerifier();

// BASE64URL(SHA-256(verifier)): the "S256" code challenge.
std::string CodeChallengeS256(std::string_view verifier);

// A `state` of 32 random bytes in base64url.
std::string MakeState();

// Whether a redirect's `state` is the one sent, compared in time that depends on the length only.
bool SameState(std::string_view sent, std::string_view received);

}  // namespace tarq::config::sign_in
