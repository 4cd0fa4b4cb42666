// The UI operations over the element tree, and the hand-over of a page event to its handler.
#include "ui/tree_ui.h"

#include <unordered_map>

#include "ui/html_fragment.h"

namespace tarq::config {
namespace {

void CollectOptions(const Element& e, std::vector<Element*>& out) {
  for (const auto& c : e.children()) {
    if (c->tag() == "option") out.push_back(c.get());
    CollectOptions(*c, out);
  }
}

}  // namespace

std::vector<Element*> OptionsOf(const Element& list) {
  std::vector<Element*> out;
  CollectOptions(list, out);
  return out;
}

std::unique_ptr<Element> ElementTreeUi::MakeElement(std::string_view tag) {
  return std::make_unique<Element>(std::string(tag));
}

std::unique_ptr<Element> ElementTreeUi::MakeParagraph(std::string_view text) {
  auto p = MakeElement("p");
  p->Append(Element::MakeText(std::string(text)));
  return p;
}

Panel ElementTreeUi::MakePanel(std::string_view title) {
  Panel panel{MakeElement("div"), nullptr};
  panel.panel->SetAttribute("class", "panel panel-default");
  auto heading = MakeElement("div");
  heading->SetAttribute("class", "panel-heading");
  auto h3 = MakeElement("h3");
  h3->SetAttribute("class", "panel-title");
  h3->Append(Element::MakeText(std::string(title)));
  heading->Append(std::move(h3));
  panel.panel->Append(std::move(heading));
  auto body = MakeElement("div");
  body->SetAttribute("class", "panel-body");
  panel.body = &panel.panel->Append(std::move(body));
  return panel;
}

std::unique_ptr<Element> ElementTreeUi::MakeButton(std::string_view caption,
                                                   std::string_view style_class) {
  auto b = MakeElement("button");
  b->SetAttribute("class", "btn");
  AddClass(*b, style_class);
  b->Append(Element::MakeText(std::string(caption)));
  return b;
}

std::unique_ptr<Element> ElementTreeUi::MakeInput(std::string_view type) {
  auto i = MakeElement("input");
  i->SetAttribute("type", type);
  return i;
}

void ElementTreeUi::SetAttribute(Element& e, std::string_view name, std::string_view value) {
  e.SetAttribute(name, value);
}

void ElementTreeUi::AddClass(Element& e, std::string_view class_name) {
  const std::string* cls = e.Attribute("class");
  if (cls == nullptr || cls->empty()) {
    e.SetAttribute("class", class_name);
  } else {
    e.SetAttribute("class", *cls + " " + std::string(class_name));
  }
}

Element& ElementTreeUi::AppendChild(Element& parent, std::unique_ptr<Element> child) {
  return parent.Append(std::move(child));
}

void ElementTreeUi::AppendHtml(Element& parent, std::string_view html, ElementMap& em) {
  for (auto& node : ParseHtmlFragment(html, parent.tag())) {
    Element& added = parent.Append(std::move(node));
    ForEachElement(added, [&](Element& e) {
      if (const std::string* id = e.Attribute("id")) em[*id] = &e;
    });
  }
}

void ElementTreeUi::RemoveChildren(Element& e, ElementMap& em) {
  for (const auto& child : e.children()) {
    ForEachElement(*child, [&](Element& gone) {
      std::erase_if(em, [&](const auto& entry) { return entry.second == &gone; });
    });
  }
  e.TakeChildren();
}

std::string ElementTreeUi::Value(const Element& e) const {
  if (e.tag() == "select") {
    // The chosen option: as in the browser, the last one marked "selected", else the first.
    std::vector<Element*> options = OptionsOf(e);
    const Element* chosen = options.empty() ? nullptr : options.front();
    for (const Element* o : options)
      if (o->HasAttribute("selected")) chosen = o;
    if (chosen == nullptr) return {};
    const std::string* v = chosen->Attribute("value");
    return v != nullptr ? *v : std::string();
  }
  const std::string* v = e.Attribute("value");
  return v != nullptr ? *v : std::string();
}

void ElementTreeUi::Bind(Element& e, std::string_view event, std::function<void()> handler) {
  e.Bind(event, std::move(handler));
}

MaybeError ElementTreeUi::Run(Element& root) {
  if (loop_ == nullptr) return Error("no window to run");
  return loop_->Run(root, *this);
}

bool ElementTreeUi::Dispatch(Element& root, const WindowEvent& event) {
  std::unordered_map<std::string, Element*> by_id;
  ForEachElement(root, [&](Element& e) {
    if (!e.is_text()) by_id.emplace(WindowId(e), &e);
  });
  for (const ControlValue& v : event.values) {
    auto it = by_id.find(v.id);
    if (it == by_id.end()) continue;  // from an older rendering
    Element& control = *it->second;
    if (control.tag() == "select") {
      std::vector<Element*> options = OptionsOf(control);
      int chosen = v.chosen_index.value_or(-1);
      for (std::size_t i = 0; i < options.size(); ++i) {
        if (static_cast<int>(i) == chosen) {
          options[i]->SetAttribute("selected", "");
        } else {
          options[i]->RemoveAttribute("selected");
        }
      }
    } else {
      control.SetAttribute("value", v.value);
    }
  }
  auto it = by_id.find(event.target);
  if (it == by_id.end()) return false;
  const Element::Handler* handler = it->second->FindHandler(event.event);
  if (handler == nullptr) return false;
  Element::Handler run = *handler;  // the handler may empty the element's parent
  run();
  return true;
}

}  // namespace tarq::config
