// The XML element tree read with pugixml (Linux).
#include <pugixml.hpp>

#include "erp/xml_tree.h"

namespace tarq::utils {
namespace {

XmlElement Convert(const pugi::xml_node& node) {
  XmlElement e;
  e.name = node.name();
  for (const auto& a : node.attributes()) e.attributes.emplace_back(a.name(), a.value());
  for (const auto& c : node.children())
    if (c.type() == pugi::node_element) e.children.push_back(Convert(c));
  return e;
}

}  // namespace

std::optional<XmlElement> ParseXmlTree(std::string_view data) {
  pugi::xml_document doc;
  // A parse failure is not reported: what was read before it is kept.
  (void)doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8);
  pugi::xml_node root = doc.document_element();
  if (!root) return std::nullopt;
  return Convert(root);
}

}  // namespace tarq::utils
