// Rendering of an HTML page template with empty data, for a page without template actions:
// HTML comments are dropped, and so are the comments of inline scripts
// and style sheets; a "<" in text (or in a title or textarea) that does not open a tag, a comment
// or a doctype is written as "&lt;". Template delimiters are "{{" and "}}"; only comment actions
// ("{{/* ... */}}", with the "{{- " and " -}}" trim markers) are supported: any other action is
// an error, as is a page that ends inside a tag, a comment, an attribute, a script or a style.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarq::http::detail {

class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Renders `text` (the template named `name`). Throws TemplateError.
std::string RenderPage(std::string_view text, std::string_view name);

}  // namespace tarq::http::detail
