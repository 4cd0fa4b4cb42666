// Writing the element tree (see xml_writer.h).
#include "xml_writer.h"

#include "tarq/strings.h"

namespace tarq::standin {

XmlElement& XmlElement::Attr(std::string_view name, std::string_view value) {
  attributes_.emplace_back(std::string(name), std::string(value));
  return *this;
}

XmlElement& XmlElement::Child(std::string name) {
  children_.push_back(std::make_unique<XmlElement>(std::move(name)));
  return *children_.back();
}

std::string XmlElement::Document() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Write(out, 0);
  return out;
}

void XmlElement::Write(std::string& out, int depth) const {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + "<" + name_;
  for (const auto& [name, value] : attributes_)
    out += " " + name + "=\"" + EscapeXmlAttribute(value) + "\"";
  if (children_.empty()) {
    out += " />\n";
    return;
  }
  out += ">\n";
  for (const auto& child : children_) child->Write(out, depth + 1);
  out += indent + "</" + name_ + ">\n";
}

}  // namespace tarq::standin
