// The configurator's element tree: the window's page as the configurator keeps it. An element
// owns its children; a text node is an element without a tag. Handlers bound to an element's
// events live on the element, so they go away with it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarq/strings.h"  // EscapeHtml

namespace tarq::config {

class Element {
 public:
  using Handler = std::function<void()>;

  explicit Element(std::string tag);
  static std::unique_ptr<Element> MakeText(std::string text);

  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const std::string& tag() const { return tag_; }
  bool is_text() const { return tag_.empty(); }
  const std::string& text() const { return text_; }  // a text node's text

  // A number no other element of this run carries; the window names elements by it.
  unsigned long serial() const { return serial_; }

  const std::string* Attribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return Attribute(name) != nullptr; }
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attrs_; }

  Element* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
  Element& Append(std::unique_ptr<Element> child);
  // Detaches and gives back all children.
  std::vector<std::unique_ptr<Element>> TakeChildren();

  void Bind(std::string_view event, Handler handler);
  const Handler* FindHandler(std::string_view event) const;
  const std::map<std::string, Handler, std::less<>>& handlers() const { return handlers_; }

  // The text of all text nodes below, in document order.
  std::string TextContent() const;

 private:
  std::string tag_;
  std::string text_;
  unsigned long serial_;
  Element* parent_ = nullptr;
  std::vector<std::pair<std::string, std::string>> attrs_;
  std::vector<std::unique_ptr<Element>> children_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Visits `root` and every element below it, parents before children.
void ForEachElement(Element& root, const std::function<void(Element&)>& visit);

// The id under which the window knows an element: its "id" attribute, else one made up from
// its serial number ("tq" followed by the number).
std::string WindowId(const Element& e);

// The element tree as HTML: text and attribute values escaped; elements with bound handlers
// carry the events' names in "data-tq-on".
std::string RenderHtml(const Element& root);

}  // namespace tarq::config
