// The page reader's context helpers: state names for error texts, error contexts and the
// shared text helpers.
#include "page_context.h"

namespace tarq::http::detail::page {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* StateName(State s) {
  static const char* const kNames[] = {"plain text",
                                       "a tag",
                                       "an attribute name",
                                       "a tag after an attribute name",
                                       "a tag before an attribute value",
                                       "an HTML comment",
                                       "the raw text of an element",
                                       "an attribute value",
                                       "a script",
                                       "a double-quoted script string",
                                       "a single-quoted script string",
                                       "a script template literal",
                                       "a script regular expression",
                                       "a script block comment",
                                       "a script line comment",
                                       "a style sheet",
                                       "a double-quoted style string",
                                       "a single-quoted style string",
                                       "a double-quoted style URL",
                                       "a single-quoted style URL",
                                       "a style URL",
                                       "a style block comment",
                                       "a style line comment",
                                       "an error"};
  return kNames[static_cast<int>(s)];
}

Ctx ErrorCtx(std::string text) {
  Ctx c;
  c.state = State::kError;
  c.err = std::move(text);
  return c;
}

bool IsComment(State s) {
  return s == State::kHTMLCmt || s == State::kJSBlockCmt || s == State::kJSLineCmt ||
         s == State::kCSSBlockCmt || s == State::kCSSLineCmt;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::size_t EatWhiteSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsHtmlSpace(s[i])) ++i;
  return i;
}

std::string Quoted(std::string_view s, std::size_t max) {
  std::string out = "\"";
  std::size_t n = 0;
  for (char c : s) {
    if (n++ == max) break;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

}  // namespace tarq::http::detail::page
