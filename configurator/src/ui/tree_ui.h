// The UI layer over the configurator's own element tree. Operations 1 to 12 work on the tree
// here; running the window (13) is the job of an event loop, such as the local window host,
// which hands each event of the page to Dispatch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tarq::config {

// One control's current value as the page reports it: the text of an input, or the index of
// a list's chosen option (-1 when none is chosen).
struct ControlValue {
  std::string id;
  std::string value;
  std::optional<int> chosen_index;
};

// An event of the page: the sending element, the event's name ("onclick", "onchange") and
// the current value of every control.
struct WindowEvent {
  std::string target;
  std::string event;
  std::vector<ControlValue> values;
};

class ElementTreeUi;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Shows `root`, hands each event to ui.Dispatch and shows the tree again after it; returns
  // when the window's event stream ends.
  virtual MaybeError Run(Element& root, ElementTreeUi& ui) = 0;
};

class ElementTreeUi final : public Ui {
 public:
  // Without a loop, Run fails; the tests drive Dispatch themselves.
  explicit ElementTreeUi(EventLoop* loop = nullptr) : loop_(loop) {}

  std::unique_ptr<Element> MakeElement(std::string_view tag) override;
  std::unique_ptr<Element> MakeParagraph(std::string_view text) override;
  Panel MakePanel(std::string_view title) override;
  std::unique_ptr<Element> MakeButton(std::string_view caption,
                                      std::string_view style_class) override;
  std::unique_ptr<Element> MakeInput(std::string_view type) override;
  void SetAttribute(Element& e, std::string_view name, std::string_view value) override;
  void AddClass(Element& e, std::string_view class_name) override;
  Element& AppendChild(Element& parent, std::unique_ptr<Element> child) override;
  void AppendHtml(Element& parent, std::string_view html, ElementMap& em) override;
  void RemoveChildren(Element& e, ElementMap& em) override;
  std::string Value(const Element& e) const override;
  void Bind(Element& e, std::string_view event, std::function<void()> handler) override;
  MaybeError Run(Element& root) override;

  // Brings the reported values into the tree, then calls the handler bound to the event of
  // the sending element. Gives false when no such element or handler exists (the values are
  // taken all the same).
  bool Dispatch(Element& root, const WindowEvent& event);

 private:
  EventLoop* loop_;
};

// The "option" elements of a list, in document order.
std::vector<Element*> OptionsOf(const Element& list);

}  // namespace tarq::config
