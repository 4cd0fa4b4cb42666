// A small XML element builder for the stand-in's CFDI: elements with attributes and children,
// written indented by two blanks after the UTF-8 declaration. Texts are UTF-8 and are escaped
// on output (`EscapeXmlAttribute`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::standin {

class XmlElement {
 public:
  explicit XmlElement(std::string name) : name_(std::move(name)) {}

  // Adds an attribute (in the order of the calls) and gives this element back.
  XmlElement& Attr(std::string_view name, std::string_view value);
  // Adds a child element and gives the child.
  XmlElement& Child(std::string name);

  // The whole document with this element as its root.
  std::string Document() const;

 private:
  void Write(std::string& out, int depth) const;

  std::string name_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<std::unique_ptr<XmlElement>> children_;
};

}  // namespace tarq::standin
