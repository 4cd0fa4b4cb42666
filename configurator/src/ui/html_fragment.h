// Parsing an HTML fragment into elements of the configurator's tree (gumbo's HTML5 parser).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "ui/element.h"

namespace tarq::config {

// The fragment's top-level nodes, parsed as the content of an element of tag `context_tag`
// ("select" lets option lists parse as a list's content). Comments are dropped.
std::vector<std::unique_ptr<Element>> ParseHtmlFragment(std::string_view html,
                                                        std::string_view context_tag);

}  // namespace tarq::config
