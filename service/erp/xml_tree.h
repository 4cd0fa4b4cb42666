// A parsed XML element tree, as much of it as the CFDI reader needs: element names (with their
// namespace prefixes), attributes and child elements. Built by the platform's XML reader:
// xml_tree_pugixml.cpp on Linux, xml_tree_xmllite.cpp (Windows' XmlLite) on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarq::utils {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::vector<XmlElement> children;                             // child elements only
};

// The document element of the UTF-8 text `data`. A document broken part-way keeps the elements
// and attributes read before the fault; no document element at all gives nullopt.
std::optional<XmlElement> ParseXmlTree(std::string_view data);

}  // namespace tarq::utils
