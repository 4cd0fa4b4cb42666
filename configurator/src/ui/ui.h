// What the configurator needs of its UI layer, one member per operation: making elements,
// paragraphs, panels, buttons and inputs; setting attributes and classes; appending children
// and HTML fragments; emptying an element; reading a control's value; binding handlers; and
// running the window. The element tree itself is the configurator's own (element.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tarq/error.h"
#include "ui/element.h"

namespace tarq::config {

// Element id -> element, for every element with an "id" that arrived in an HTML fragment.
using ElementMap = std::map<std::string, Element*, std::less<>>;

// A panel and the body element that its content goes into.
struct Panel {
  std::unique_ptr<Element> panel;
  Element* body = nullptr;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // 1. An element of the given tag.
  virtual std::unique_ptr<Element> MakeElement(std::string_view tag) = 0;
  // 2. A "p" holding the text.
  virtual std::unique_ptr<Element> MakeParagraph(std::string_view text) = 0;
  // 3. A Bootstrap panel with the title in its heading; content goes into `body`.
  virtual Panel MakePanel(std::string_view title) = 0;
  // 4. A "button" with classes "btn" and `style_class`, holding the caption.
  virtual std::unique_ptr<Element> MakeButton(std::string_view caption,
                                              std::string_view style_class) = 0;
  // 5. An "input" of the given type.
  virtual std::unique_ptr<Element> MakeInput(std::string_view type) = 0;
  // 6. Replaces the attribute's value, else adds the attribute.
  virtual void SetAttribute(Element& e, std::string_view name, std::string_view value) = 0;
  // 7. Adds a class to the "class" attribute.
  virtual void AddClass(Element& e, std::string_view class_name) = 0;
  // 8. Appends a child and gives it back.
  virtual Element& AppendChild(Element& parent, std::unique_ptr<Element> child) = 0;
  // 9. Parses the fragment and appends its top-level nodes; elements with an "id" enter `em`.
  virtual void AppendHtml(Element& parent, std::string_view html, ElementMap& em) = 0;
  // 10. Removes all children (and their entries in `em`).
  virtual void RemoveChildren(Element& e, ElementMap& em) = 0;
  // 11. The "value" attribute ("" when none); for a list, the value of the chosen option.
  virtual std::string Value(const Element& e) const = 0;
  // 12. Binds a handler to a named event ("onclick", "onchange").
  virtual void Bind(Element& e, std::string_view event, std::function<void()> handler) = 0;
  // 13. Shows the tree and serves the window's events until the window's event stream ends.
  virtual MaybeError Run(Element& root) = 0;
};

}  // namespace tarq::config
