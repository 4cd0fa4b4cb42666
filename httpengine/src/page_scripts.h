// The page reader inside a script (strings, template literals, regular expressions, comments)
// and inside a style sheet (strings, URLs, comments).
#pragma once

#include <string_view>

#include "page_context.h"

namespace tarq::http::detail::page {

// One step of the page reader from `c`, one of the script states (State::kJS...).
Step ScriptStep(const Ctx& c, std::string_view s);
// One step of the page reader from `c`, one of the style sheet states (State::kCSS...).
Step StyleStep(const Ctx& c, std::string_view s);

}  // namespace tarq::http::detail::page
