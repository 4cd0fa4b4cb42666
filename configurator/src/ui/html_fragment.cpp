// HTML fragments through gumbo: the parse tree is copied into our own elements and freed.
#include "ui/html_fragment.h"

#include <gumbo.h>

#include <memory>
#include <string>

namespace tarq::config {
namespace {

struct OutputDeleter {
  const GumboOptions* options;
  void operator()(GumboOutput* out) const { gumbo_destroy_output(options, out); }
};

std::string TagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);  // strips the angle brackets and attributes
  std::string name(piece.data, piece.length);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::unique_ptr<Element> Convert(const GumboNode& node) {
  switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      return Element::MakeText(node.v.text.text);
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& el = node.v.element;
      auto e = std::make_unique<Element>(TagName(el));
      for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        e->SetAttribute(a->name, a->value);
      }
      for (unsigned i = 0; i < el.children.length; ++i) {
        if (auto child = Convert(*static_cast<const GumboNode*>(el.children.data[i])))
          e->Append(std::move(child));
      }
      return e;
    }
    default:
      return nullptr;  // comments and the document node
  }
}

}  // namespace

std::vector<std::unique_ptr<Element>> ParseHtmlFragment(std::string_view html,
                                                        std::string_view context_tag) {
  GumboOptions options = kGumboDefaultOptions;
  std::string context(context_tag);
  options.fragment_context = gumbo_tag_enum(context.c_str());
  if (options.fragment_context == GUMBO_TAG_UNKNOWN) options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::unique_ptr<GumboOutput, OutputDeleter> out(
      gumbo_parse_with_options(&options, html.data(), html.size()), OutputDeleter{&options});

  std::vector<std::unique_ptr<Element>> nodes;
  // In fragment mode the root "html" element holds the fragment's nodes.
  const GumboVector& top = out->root->v.element.children;
  for (unsigned i = 0; i < top.length; ++i) {
    if (auto e = Convert(*static_cast<const GumboNode*>(top.data[i])))
      nodes.push_back(std::move(e));
  }
  return nodes;
}

}  // namespace tarq::config
