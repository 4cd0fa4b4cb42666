// The element tree and its rendering as HTML.
#include "ui/element.h"

#include <algorithm>
#include <array>

namespace tarq::config {
namespace {

unsigned long NextSerial() {
  static unsigned long next = 0;
  return ++next;
}

bool IsVoid(std::string_view tag) {
  static constexpr std::array<std::string_view, 8> kVoid = {"br",   "input", "img", "hr",
                                                            "meta", "link",  "col", "wbr"};
  return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

void Render(const Element& e, std::string& out) {
  if (e.is_text()) {
    out += EscapeHtml(e.text());
    return;
  }
  out += '<';
  out += e.tag();
  bool has_id = false;
  for (const auto& [name, value] : e.attributes()) {
    has_id = has_id || name == "id";
    out += ' ';
    out += name;
    out += "=\"";
    out += EscapeHtml(value);
    out += '"';
  }
  if (!has_id) out += " id=\"" + WindowId(e) + "\"";
  if (!e.handlers().empty()) {
    out += " data-tq-on=\"";
    bool first = true;
    for (const auto& [event, handler] : e.handlers()) {
      if (!first) out += ' ';
      first = false;
      out += EscapeHtml(event);
    }
    out += '"';
  }
  out += '>';
  if (IsVoid(e.tag())) return;
  for (const auto& child : e.children()) Render(*child, out);
  out += "</";
  out += e.tag();
  out += '>';
}

}  // namespace

Element::Element(std::string tag) : tag_(std::move(tag)), serial_(NextSerial()) {}

std::unique_ptr<Element> Element::MakeText(std::string text) {
  auto e = std::make_unique<Element>("");
  e->text_ = std::move(text);
  return e;
}

const std::string* Element::Attribute(std::string_view name) const {
  for (const auto& [n, v] : attrs_)
    if (n == name) return &v;
  return nullptr;
}

void Element::SetAttribute(std::string_view name, std::string_view value) {
  for (auto& [n, v] : attrs_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  attrs_.emplace_back(std::string(name), std::string(value));
}

void Element::RemoveAttribute(std::string_view name) {
  std::erase_if(attrs_, [&](const auto& a) { return a.first == name; });
}

Element& Element::Append(std::unique_ptr<Element> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::vector<std::unique_ptr<Element>> Element::TakeChildren() {
  for (auto& c : children_) c->parent_ = nullptr;
  return std::exchange(children_, {});
}

void Element::Bind(std::string_view event, Handler handler) {
  handlers_.insert_or_assign(std::string(event), std::move(handler));
}

const Element::Handler* Element::FindHandler(std::string_view event) const {
  auto it = handlers_.find(event);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string Element::TextContent() const {
  if (is_text()) return text_;
  std::string out;
  for (const auto& c : children_) out += c->TextContent();
  return out;
}

void ForEachElement(Element& root, const std::function<void(Element&)>& visit) {
  visit(root);
  for (const auto& c : root.children()) ForEachElement(*c, visit);
}

std::string WindowId(const Element& e) {
  if (const std::string* id = e.Attribute("id")) return *id;
  return "tq" + std::to_string(e.serial());
}

std::string RenderHtml(const Element& root) {
  std::string out;
  Render(root, out);
  return out;
}

}  // namespace tarq::config
