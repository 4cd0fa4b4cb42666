// E-mail addresses as RFC 5322 reads them: one mailbox, either a bare addr-spec
// ("ana@example.com") or a name-addr ("Ana Pérez <ana@example.com>"). Anything else (a list,
// a group, a stray character) is refused, so one header value is one envelope address.
#pragma once

#include <string>
#include <string_view>

#include "tarq/error.h"

namespace tarq::mail {

struct Address {
  std::string name;     // the display name, unquoted; empty for a bare addr-spec
  std::string address;  // local-part "@" domain, as the envelope carries it
};

Expected<Address> ParseAddress(std::string_view text);

// The address as logs and the kiosk show it: the local part's first character, "***" and the
// domain ("a***@example.com"), enough to tell which address, not to learn it; "***" for a text
// without a local part and a domain.
std::string MaskAddress(std::string_view address);

}  // namespace tarq::mail
