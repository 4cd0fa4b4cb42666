// A file's content type, by its name's extension or sniffed from its first bytes
// (content_type.cpp).
#pragma once

#include <string>
#include <string_view>

namespace tarq::http::detail {

// The content type for a file name's extension, or "" when unknown.
std::string ContentTypeByExtension(std::string_view file_name);
// The content type sniffed from the first 512 bytes (a subset of the WHATWG MIME sniffing rules).
std::string DetectContentType(std::string_view data);

}  // namespace tarq::http::detail
