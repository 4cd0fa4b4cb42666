// Small text helpers both programs share: Unicode white space and trimming, HTML and XML
// escaping, a peer's words made fit for a log line.
#pragma once

#include <string>
#include <string_view>

namespace tarq {

// Unicode white space (the White_Space property).
bool IsUnicodeSpace(char32_t c);

// `text` without leading and trailing white space: ASCII and Unicode white space where the
// bytes form valid UTF-8; a byte that is not valid UTF-8 never counts as white space.
std::string_view TrimSpace(std::string_view text);

// "&", "'", "<", ">" and '"' as HTML character references.
std::string EscapeHtml(std::string_view text);

// An XML attribute value: "&", "<", ">", '"' and control characters but tab as references.
std::string EscapeXmlAttribute(std::string_view value);

// Words a peer sent (a server's reason, a provider's error), as they go into the log and into
// texts shown to the user: control characters as blanks, so that they stay on one line, and at
// most `limit` bytes, never cut inside a UTF-8 character; "..." follows what was cut.
std::string OneBoundedLine(std::string_view text, std::size_t limit);

}  // namespace tarq
