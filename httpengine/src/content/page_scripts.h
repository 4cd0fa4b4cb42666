// The page reader inside a script (strings, template literals, regular expressions, comments)
// and inside a style sheet (strings, URLs, comments).
#pragma once

#include <string_view>

#include "page_context.h"

namespace tarq::http::detail::page {

// One step of the page reader from `c`, a state inside a script (State::kJS...) or a style
// sheet (State::kCSS...).
Step ScriptOrStyleStep(const Ctx& c, std::string_view s);

}  // namespace tarq::http::detail::page
