// The page reader's lexer of scripts and style sheets: where their strings, template literals,
// regular expressions, URLs and comments begin and end, so that comments can be dropped and a
// "</script" inside a string is told from the element's end.
#include "page_scripts.h"

#include <algorithm>

#include "text_util.h"

namespace tarq::http::detail::page {
namespace {

bool IsJSIdentPart(unsigned char c) {
  return IsAsciiAlnum(static_cast<char>(c)) || c == '$' || c == '_' || c >= 0x80;
}

// Whether a "/" after `s` starts a regular expression or is a division.
JsCtx NextJsCtx(std::string_view s, JsCtx preceding) {
  while (!s.empty()) {
    char b = s.back();
    if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') {
      s.remove_suffix(1);
    } else if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE2\x80\xA8") {
      s.remove_suffix(3);
    } else if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE2\x80\xA9") {
      s.remove_suffix(3);
    } else {
      break;
    }
  }
  if (s.empty()) return preceding;
  std::size_t n = s.size();
  char c = s[n - 1];
  switch (c) {
    case '+':
    case '-': {
      std::size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return ((n - start) & 1) == 1 ? JsCtx::kRegexp : JsCtx::kDivOp;
    }
    case '.':
      if (n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9') return JsCtx::kDivOp;
      return JsCtx::kRegexp;
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    case '}':
      return JsCtx::kRegexp;
    default: {
      std::size_t j = n;
      while (j > 0 && IsJSIdentPart(static_cast<unsigned char>(s[j - 1]))) --j;
      std::string_view word = s.substr(j);
      for (std::string_view kw : {"break", "case", "continue", "delete", "do", "else", "finally",
                                  "in", "instanceof", "return", "throw", "try", "typeof", "void"}) {
        if (word == kw) return JsCtx::kRegexp;
      }
      return JsCtx::kDivOp;
    }
  }
}

Step TJS(Ctx c, std::string_view s) {
  std::size_t i = s.find_first_of("\"'`/{}");
  if (i == std::string_view::npos) {
    c.js = NextJsCtx(s, c.js);
    return {c, s.size()};
  }
  c.js = NextJsCtx(s.substr(0, i), c.js);
  switch (s[i]) {
    case '"':
      c.state = State::kJSDqStr;
      c.js = JsCtx::kRegexp;
      break;
    case '\'':
      c.state = State::kJSSqStr;
      c.js = JsCtx::kRegexp;
      break;
    case '`':
      c.state = State::kJSTmplLit;
      c.js = JsCtx::kRegexp;
      break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::kJSLineCmt;
        ++i;
      } else if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::kJSBlockCmt;
        ++i;
      } else if (c.js == JsCtx::kRegexp) {
        c.state = State::kJSRegexp;
      } else {
        c.js = JsCtx::kRegexp;
      }
      break;
    case '{':
      if (!c.brace_depth.empty()) ++c.brace_depth.back();
      c.js = JsCtx::kRegexp;
      break;
    case '}':
      c.js = JsCtx::kRegexp;
      if (!c.brace_depth.empty() && --c.brace_depth.back() < 0) {
        c.brace_depth.pop_back();
        c.state = State::kJSTmplLit;
      }
      break;
  }
  return {c, i + 1};
}

Step TJSDelimited(Ctx c, std::string_view s) {
  const char* specials = c.state == State::kJSSqStr    ? "\\'"
                         : c.state == State::kJSRegexp ? "\\/[]"
                                                       : "\\\"";
  std::size_t k = 0;
  bool in_charset = false;
  while (true) {
    std::size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) {
          return {ErrorCtx("unfinished escape sequence in JS string: " + Quoted(s)), s.size()};
        }
        break;
      case '[':
        in_charset = true;
        break;
      case ']':
        in_charset = false;
        break;
      default:  // the closing delimiter
        if (!in_charset) {
          c.state = State::kJS;
          c.js = JsCtx::kDivOp;
          return {c, i + 1};
        }
    }
    k = i + 1;
  }
  if (in_charset) {
    return {ErrorCtx("unfinished JS regexp charset: " + Quoted(s)), s.size()};
  }
  return {c, s.size()};
}

Step TJSTmplLit(Ctx c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find_first_of("`\\$", k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) {
          return {ErrorCtx("unfinished escape sequence in JS string: " + Quoted(s)), s.size()};
        }
        break;
      case '$':
        if (i + 1 < s.size() && s[i + 1] == '{') {
          c.brace_depth.push_back(0);
          c.state = State::kJS;
          return {c, i + 2};
        }
        break;
      case '`':
        c.state = State::kJS;
        return {c, i + 1};
    }
    k = i + 1;
  }
  return {c, s.size()};
}

Step TBlockCmt(Ctx c, std::string_view s) {
  std::size_t i = s.find("*/");
  if (i == std::string_view::npos) return {c, s.size()};
  c.state = c.state == State::kJSBlockCmt ? State::kJS : State::kCSS;
  return {c, i + 2};
}

Step TLineCmt(Ctx c, std::string_view s) {
  std::size_t i;
  State end;
  if (c.state == State::kJSLineCmt) {
    i = s.find_first_of("\n\r");
    std::size_t ls = s.find("\xE2\x80\xA8");
    std::size_t ps = s.find("\xE2\x80\xA9");
    i = std::min({i, ls, ps});
    end = State::kJS;
  } else {
    i = s.find_first_of("\n\f\r");
    end = State::kCSS;
  }
  if (i == std::string_view::npos) return {c, s.size()};
  c.state = end;
  return {c, i};  // the line end is not part of the comment
}

bool EndsWithCSSKeyword(std::string_view b, std::string_view kw) {
  if (b.size() < kw.size() || !EqualsIgnoreCase(b.substr(b.size() - kw.size()), kw)) return false;
  if (b.size() == kw.size()) return true;
  unsigned char before = static_cast<unsigned char>(b[b.size() - kw.size() - 1]);
  bool nmchar =
      IsAsciiAlnum(static_cast<char>(before)) || before == '-' || before == '_' || before >= 0x80;
  return !nmchar;
}

Step TCSS(Ctx c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return {c, s.size()};
    switch (s[i]) {
      case '(': {
        std::string_view p = s.substr(0, i);
        while (!p.empty() && IsHtmlSpace(p.back())) p.remove_suffix(1);
        if (EndsWithCSSKeyword(p, "url")) {
          std::size_t j = EatWhiteSpace(s, i + 1);
          if (j != s.size() && s[j] == '"') {
            c.state = State::kCSSDqURL;
            ++j;
          } else if (j != s.size() && s[j] == '\'') {
            c.state = State::kCSSSqURL;
            ++j;
          } else {
            c.state = State::kCSSURL;
          }
          return {c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size()) {
          if (s[i + 1] == '/') {
            c.state = State::kCSSLineCmt;
            return {c, i + 2};
          }
          if (s[i + 1] == '*') {
            c.state = State::kCSSBlockCmt;
            return {c, i + 2};
          }
        }
        break;
      case '"':
        c.state = State::kCSSDqStr;
        return {c, i + 1};
      case '\'':
        c.state = State::kCSSSqStr;
        return {c, i + 1};
    }
    k = i + 1;
  }
}

Step TCSSStr(Ctx c, std::string_view s) {
  std::string_view end_and_esc;
  switch (c.state) {
    case State::kCSSDqStr:
    case State::kCSSDqURL:
      end_and_esc = "\\\"";
      break;
    case State::kCSSSqStr:
    case State::kCSSSqURL:
      end_and_esc = "\\'";
      break;
    default:
      end_and_esc = "\\\t\n\f\r )";
      break;
  }
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find_first_of(end_and_esc, k);
    if (i == std::string_view::npos) return {c, s.size()};
    if (s[i] == '\\') {
      ++i;
      if (i == s.size()) {
        return {ErrorCtx("unfinished escape sequence in CSS string: " + Quoted(s)), s.size()};
      }
    } else {
      c.state = State::kCSS;
      return {c, i + 1};
    }
    k = i + 1;
  }
}

}  // namespace

Step ScriptOrStyleStep(const Ctx& c, std::string_view s) {
  switch (c.state) {
    case State::kJS:
      return TJS(c, s);
    case State::kJSDqStr:
    case State::kJSSqStr:
    case State::kJSRegexp:
      return TJSDelimited(c, s);
    case State::kJSTmplLit:
      return TJSTmplLit(c, s);
    case State::kJSBlockCmt:
    case State::kCSSBlockCmt:
      return TBlockCmt(c, s);
    case State::kJSLineCmt:
    case State::kCSSLineCmt:
      return TLineCmt(c, s);
    case State::kCSS:
      return TCSS(c, s);
    case State::kCSSDqStr:
    case State::kCSSSqStr:
    case State::kCSSDqURL:
    case State::kCSSSqURL:
    case State::kCSSURL:
      return TCSSStr(c, s);
    default:
      return {c, s.size()};
  }
}

}  // namespace tarq::http::detail::page
