// The page reader's context: where in the page it stands after the text read so far (plain
// text, a tag, an attribute, an HTML comment, a script or a style sheet and their strings and
// comments), and the small text helpers its two lexers (page_markup.h, page_scripts.h) share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarq::http::detail::page {

enum class State {
  kText,
  kTag,
  kAttrName,
  kAfterName,
  kBeforeValue,
  kHTMLCmt,
  kRCDATA,
  kAttr,
  kJS,
  kJSDqStr,
  kJSSqStr,
  kJSTmplLit,
  kJSRegexp,
  kJSBlockCmt,
  kJSLineCmt,
  kCSS,
  kCSSDqStr,
  kCSSSqStr,
  kCSSDqURL,
  kCSSSqURL,
  kCSSURL,
  kCSSBlockCmt,
  kCSSLineCmt,
  kError,
};

// Where in the page a state is, for error texts ("ends inside a script").
const char* StateName(State s);

enum class Delim { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
enum class Element { kNone, kScript, kStyle, kTextarea, kTitle };
enum class JsCtx { kRegexp, kDivOp };

struct Ctx {
  State state = State::kText;
  Delim delim = Delim::kNone;
  Element element = Element::kNone;
  bool script_type_attr = false;  // the attribute is "type" of a script element
  JsCtx js = JsCtx::kRegexp;
  std::vector<int> brace_depth;  // open "${" of template literals
  std::string err;
};

// A context reached, and how many bytes of the text it took to reach it.
using Step = std::pair<Ctx, std::size_t>;

// A context in State::kError with the error's text.
Ctx ErrorCtx(std::string text);
bool IsComment(State s);

// ASCII lower-casing, as HTML names compare.
std::string ToLower(std::string_view s);

inline bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }
inline bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The first index from `i` on that is not HTML white space.
std::size_t EatWhiteSpace(std::string_view s, std::size_t i);
// The first `max` bytes of `s` in double quotes, with escapes, for error texts.
std::string Quoted(std::string_view s, std::size_t max = std::string_view::npos);

}  // namespace tarq::http::detail::page
