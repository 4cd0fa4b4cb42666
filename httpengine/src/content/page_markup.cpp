// The page reader's HTML lexer: from a context, how far the text stays in it and which context
// follows (a tag opens, an attribute value ends, a special element's content begins or ends).
#include "page_markup.h"

#include "page_scripts.h"
#include "text_util.h"

namespace tarq::http::detail::page {
namespace {

// A tag name at s[i]: gives its end and the element kind.
std::size_t EatTagName(std::string_view s, std::size_t i, Element* e) {
  *e = Element::kNone;
  if (i == s.size() || !IsAsciiAlpha(s[i])) return i;
  std::size_t j = i + 1;
  while (j < s.size()) {
    char x = s[j];
    if (IsAsciiAlnum(x)) {
      ++j;
      continue;
    }
    if ((x == ':' || x == '-') && j + 1 < s.size() && IsAsciiAlnum(s[j + 1])) {
      j += 2;
      continue;
    }
    break;
  }
  std::string name = ToLower(s.substr(i, j - i));
  if (name == "script")
    *e = Element::kScript;
  else if (name == "style")
    *e = Element::kStyle;
  else if (name == "textarea")
    *e = Element::kTextarea;
  else if (name == "title")
    *e = Element::kTitle;
  return j;
}

State ContentState(Element e) {
  switch (e) {
    case Element::kScript:
      return State::kJS;
    case Element::kStyle:
      return State::kCSS;
    case Element::kTextarea:
    case Element::kTitle:
      return State::kRCDATA;
    default:
      return State::kText;
  }
}

const char* EndMarker(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    default:
      return nullptr;
  }
}

// Where the end tag of a special element ("</script" followed by a separator) starts, or npos.
std::size_t IndexTagEnd(std::string_view s, std::string_view tag) {
  std::size_t from = 0;
  while (true) {
    std::size_t i = s.find("</", from);
    if (i == std::string_view::npos) return i;
    std::size_t t = i + 2;
    if (t + tag.size() <= s.size() && EqualsIgnoreCase(s.substr(t, tag.size()), tag)) {
      std::size_t after = t + tag.size();
      if (after < s.size() &&
          std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
        return i;
      }
    }
    from = i + 2;
  }
}

Step TText(Ctx c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find('<', k);
    if (i == std::string_view::npos || i + 1 == s.size()) return {c, s.size()};
    if (s.substr(i, 4) == "<!--") {
      Ctx n;
      n.state = State::kHTMLCmt;
      return {n, i + 4};
    }
    ++i;
    bool end = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return {c, s.size()};
      end = true;
      ++i;
    }
    Element e;
    std::size_t j = EatTagName(s, i, &e);
    if (j != i) {
      Ctx n;
      n.state = State::kTag;
      n.element = end ? Element::kNone : e;
      return {n, j};
    }
    k = j;
  }
}

Step TTag(Ctx c, std::string_view s) {
  std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] == '>') {
    Ctx n;
    n.state = ContentState(c.element);
    n.element = c.element;
    return {n, i + 1};
  }
  std::size_t j = i;
  for (; j < s.size(); ++j) {
    char x = s[j];
    if (IsHtmlSpace(x) || x == '=' || x == '>') break;
    if (x == '"' || x == '\'' || x == '<') {
      return {ErrorCtx(Quoted(s.substr(j, 1)) + " in attribute name: " + Quoted(s, 32)), s.size()};
    }
  }
  if (i == j) {
    return {ErrorCtx("expected space, attr name, or end of tag, but got " + Quoted(s.substr(i))),
            s.size()};
  }
  Ctx n;
  n.element = c.element;
  n.script_type_attr = c.element == Element::kScript && ToLower(s.substr(i, j - i)) == "type";
  n.state = j == s.size() ? State::kAttrName : State::kAfterName;
  return {n, j};
}

Step TAttrName(Ctx c, std::string_view s) {
  std::size_t j = 0;
  for (; j < s.size(); ++j) {
    char x = s[j];
    if (IsHtmlSpace(x) || x == '=' || x == '>') break;
    if (x == '"' || x == '\'' || x == '<') {
      return {ErrorCtx(Quoted(s.substr(j, 1)) + " in attribute name: " + Quoted(s, 32)), s.size()};
    }
  }
  if (j != s.size()) c.state = State::kAfterName;
  return {c, j};
}

Step TAfterName(Ctx c, std::string_view s) {
  std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] != '=') {
    c.state = State::kTag;  // a valueless attribute, or the end of the tag
    return {c, i};
  }
  c.state = State::kBeforeValue;
  return {c, i + 1};
}

Step TBeforeValue(Ctx c, std::string_view s) {
  std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  Delim d = Delim::kSpaceOrTagEnd;
  if (s[i] == '\'') {
    d = Delim::kSingleQuote;
    ++i;
  } else if (s[i] == '"') {
    d = Delim::kDoubleQuote;
    ++i;
  }
  c.state = State::kAttr;
  c.delim = d;
  return {c, i};
}

Step THTMLCmt(Ctx c, std::string_view s) {
  std::size_t i = s.find("-->");
  if (i == std::string_view::npos) return {c, s.size()};
  return {Ctx{}, i + 3};
}

Step Transition(const Ctx& c, std::string_view s) {
  switch (c.state) {
    case State::kText:
      return TText(c, s);
    case State::kTag:
      return TTag(c, s);
    case State::kAttrName:
      return TAttrName(c, s);
    case State::kAfterName:
      return TAfterName(c, s);
    case State::kBeforeValue:
      return TBeforeValue(c, s);
    case State::kHTMLCmt:
      return THTMLCmt(c, s);
    case State::kJS:
    case State::kJSDqStr:
    case State::kJSSqStr:
    case State::kJSTmplLit:
    case State::kJSRegexp:
    case State::kJSBlockCmt:
    case State::kJSLineCmt:
    case State::kCSS:
    case State::kCSSDqStr:
    case State::kCSSSqStr:
    case State::kCSSDqURL:
    case State::kCSSSqURL:
    case State::kCSSURL:
    case State::kCSSBlockCmt:
    case State::kCSSLineCmt:
      return ScriptOrStyleStep(c, s);
    default:
      return {c, s.size()};  // RCDATA (its end is found before), attribute values, error
  }
}

bool IsJSType(std::string_view mime) {
  mime = mime.substr(0, mime.find(';'));
  std::string m = ToLower(mime);
  while (!m.empty() && IsHtmlSpace(m.back())) m.pop_back();
  std::size_t b = 0;
  while (b < m.size() && IsHtmlSpace(m[b])) ++b;
  m.erase(0, b);
  for (std::string_view t :
       {"application/ecmascript", "application/javascript", "application/json",
        "application/ld+json", "application/x-ecmascript", "application/x-javascript", "module",
        "text/ecmascript", "text/javascript", "text/javascript1.0", "text/javascript1.1",
        "text/javascript1.2", "text/javascript1.3", "text/javascript1.4", "text/javascript1.5",
        "text/jscript", "text/livescript", "text/x-ecmascript", "text/x-javascript"}) {
    if (m == t) return true;
  }
  return false;
}

}  // namespace

// The context after the longest prefix of `s` that stays in one transition, and its length.
Step ContextAfterText(const Ctx& c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    std::size_t end = s.size();
    if (const char* marker = EndMarker(c.element)) {
      std::size_t i = IndexTagEnd(s, marker);
      if (i == 0) return {Ctx{}, 0};  // the special element ends here
      if (i != std::string_view::npos) end = i;
    }
    return Transition(c, s.substr(0, end));
  }
  // Inside an attribute value: find where it ends.
  std::string_view ends = c.delim == Delim::kDoubleQuote   ? "\""
                          : c.delim == Delim::kSingleQuote ? "'"
                                                           : " \t\n\f\r>";
  std::size_t i = s.find_first_of(ends);
  if (i == std::string_view::npos) i = s.size();
  if (c.delim == Delim::kSpaceOrTagEnd) {
    std::size_t j = s.substr(0, i).find_first_of("\"'<=`");
    if (j != std::string_view::npos) {
      return {ErrorCtx(Quoted(s.substr(j, 1)) + " in unquoted attr: " + Quoted(s.substr(0, i))),
              s.size()};
    }
  }
  if (i == s.size()) return {c, s.size()};  // the value goes on
  Ctx n;
  n.state = State::kTag;
  n.element = c.element;
  if (c.element == Element::kScript && c.script_type_attr && !IsJSType(s.substr(0, i))) {
    n.element = Element::kNone;  // not a script: its content is HTML text
  }
  if (c.delim != Delim::kSpaceOrTagEnd) ++i;  // the closing quote
  return {n, i};
}

}  // namespace tarq::http::detail::page
