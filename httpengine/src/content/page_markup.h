// The page reader's HTML part: text, tags, attributes and their values, HTML comments, and the
// special elements (script, style, textarea, title) whose content is read apart.
#pragma once

#include <string_view>

#include "page_context.h"

namespace tarq::http::detail::page {

// The context after the longest prefix of `s` that stays in one transition, and its length.
Step ContextAfterText(const Ctx& c, std::string_view s);

}  // namespace tarq::http::detail::page
