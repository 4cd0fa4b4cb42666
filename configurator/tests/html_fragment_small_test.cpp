// The Windows build's parser of the configurator's own HTML fragments (html_fragment_small.cpp),
// run on Linux: each fragment the configurator writes, written back as markup.
#include <gtest/gtest.h>

#include <string>

#include "ui/html_fragment.h"

namespace tarq::config {
namespace {

// The parsed nodes as compact markup: attributes in order, texts as they were decoded.
std::string Markup(const Element& e) {
  if (e.is_text()) return "[" + e.text() + "]";
  std::string out = "<" + e.tag();
  for (const auto& [name, value] : e.attributes()) out += " " + name + "=\"" + value + "\"";
  out += ">";
  for (const auto& child : e.children()) out += Markup(*child);
  return out + "</" + e.tag() + ">";
}

std::string Parsed(std::string_view html) {
  std::string out;
  for (const auto& node : ParseHtmlFragment(html, "div")) out += Markup(*node);
  return out;
}

TEST(HtmlFragmentSmall, ReadsTheConfiguratorsFragments) {
  const struct {
    const char* html;
    const char* parsed;
  } cases[] = {
      {"<p>URL:</p><input type=\"text\" id=\"dirIP\" style=\"width: 105px;\" disabled>"
       "&nbsp;:&nbsp;<input type=\"text\" id=\"dirPort\">",
       "<p>[URL:]</p><input type=\"text\" id=\"dirIP\" style=\"width: 105px;\" disabled=\"\">"
       "</input>[\xC2\xA0:\xC2\xA0]<input type=\"text\" id=\"dirPort\"></input>"},
      {"<option value=\"\">Seleccione una Opción...</option>"
       "<option value=\"a&amp;b &quot;1&quot;\" selected>&lt;Matriz&gt; &#39;N&#x2F;</option>",
       "<option value=\"\">[Seleccione una Opción...]</option>"
       "<option value=\"a&b \"1\"\" selected=\"\">[<Matriz> 'N/]</option>"},
      {"&nbsp;&nbsp;Guardado", "[\xC2\xA0\xC2\xA0Guardado]"},
      {"<br><button class=btn>Caption</button><!-- note --><BR/>x &unknown; y",
       "<br></br><button class=\"btn\">[Caption]</button><br></br>[x &unknown; y]"},
      {"<option>1<option>2</select>", "<option>[1]</option><option>[2]</option>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.html), c.parsed) << c.html;
}

}  // namespace
}  // namespace tarq::config
