// The page renderer: the page is read as HTML by a small state machine (tags, attributes,
// comments, scripts, style sheets) that drops comments and escapes stray "<" in text.
#include "page_template.h"

#include <algorithm>
#include <vector>

namespace tarq::http::detail {

namespace {

// Renders a page template to text. RenderPage lets Parse cut the template into nodes at its
// comment actions, then hands the nodes in order to EscapeText, which advances one shared Ctx, so
// a tag, string or comment may begin in one node and end in a later one. For each stretch
// EscapeText asks ContextAfterText, which goes through Transition to the step function of the
// current state and gives back the next context and the number of bytes read. Faults found by the
// steps travel as a Ctx in kError until RenderPage throws them; Parse throws its own directly.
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
const char* StateName(State s) {
  // Indexed by the numeric value of State, so a state added or moved in the enum needs the same
  // change here.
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

// Any value but kNone means that the reader is inside an attribute value, and tells what ends it:
// the matching quote, or white space or ">" for an unquoted value.
enum class Delim { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };
enum class Element { kNone, kScript, kStyle, kTextarea, kTitle };
// What the next "/" in a script would be: the start of a regular expression or a division sign.
enum class JsCtx { kRegexp, kDivOp };

// All that the reader remembers between two stretches. The default value is plain text outside any
// tag, so a step that leaves an HTML comment or a special element just returns Ctx{}.
struct Ctx {
  State state = State::kText;
  Delim delim = Delim::kNone;
  // Set from the start tag's name and kept through its attributes and content, because
  // ContextAfterText needs it to know which end tag to look for.
  Element element = Element::kNone;
  bool script_type_attr = false;  // the attribute is "type" of a script element
  // Carried from stretch to stretch, since the characters that decide about a "/" may lie before a
  // comment or in an earlier node.
  JsCtx js = JsCtx::kRegexp;
  std::vector<int> brace_depth;  // open "${" of template literals
  std::string err;
};

// Steps return this with the full length of their input, and EscapeText stops as soon as it sees
// kError.
Ctx ErrorCtx(std::string text) {
  Ctx c;
  c.state = State::kError;
  c.err = std::move(text);
  return c;
}

// The states whose text EscapeText leaves out of the page.
bool IsComment(State s) {
  return s == State::kHTMLCmt || s == State::kJSBlockCmt || s == State::kJSLineCmt ||
         s == State::kCSSBlockCmt || s == State::kCSSLineCmt;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t EatWhiteSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsHtmlSpace(s[i])) ++i;
  return i;
}

std::string Quoted(std::string_view s, std::size_t max = std::string_view::npos) {
  std::string out = "\"";
  std::size_t n = 0;
  for (char c : s) {
    // Stops after max bytes, so that a long piece of the page does not fill the error text; the
    // default takes everything.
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

// A tag name at s[i]: gives its end and the element kind.
std::size_t EatTagName(std::string_view s, std::size_t i, Element* e) {
  *e = Element::kNone;
  // Returning i unchanged tells the caller that no tag name starts here, as in "a < b".
  if (i == s.size() || !IsAsciiAlpha(s[i])) return i;
  std::size_t j = i + 1;
  while (j < s.size()) {
    char x = s[j];
    if (IsAsciiAlnum(x)) {
      ++j;
      continue;
    }
    // ":" and "-" belong to a name only when a letter or digit follows: "my-tag" is read whole,
    // while "a-" gives "a".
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

// Must be given in lower case only by habit of the table, as IndexTagEnd compares without regard
// to case; nullptr means that the content has no special end tag.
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
    if (t + tag.size() <= s.size() && EqualFold(s.substr(t, tag.size()), tag)) {
      std::size_t after = t + tag.size();
      // A separator must follow the name, so "</scripts>" does not end a script. A name that runs
      // up to the end of the text is not taken as an end tag either.
      if (after < s.size() &&
          std::string_view("> \t\n\f/").find(s[after]) != std::string_view::npos) {
        return i;
      }
    }
    from = i + 2;
  }
}

using Step = std::pair<Ctx, std::size_t>;

Step TText(Ctx c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find('<', k);
    // A "<" as the last byte stays text, and EscapeText then writes it as "&lt;".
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
      // An end tag carries no element, so the ">" of "</script>" leads back to plain text and not
      // into a script again.
      n.element = end ? Element::kNone : e;
      return {n, j};
    }
    // No name followed, so this "<" is ordinary text and the search goes on behind it.
    k = j;
  }
}

Step TTag(Ctx c, std::string_view s) {
  std::size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  // The end of the tag: the element decides how the content is read, for example as a script after
  // "<script>" or as plain text after "<p>".
  if (s[i] == '>') {
    Ctx n;
    n.state = ContentState(c.element);
    n.element = c.element;
    return {n, i + 1};
  }
  // Whatever is not a space, "=" or ">" counts as part of a name. The slash in "<br/>" is thus
  // read as an attribute named "/" without a value, after which ">" closes the tag.
  std::size_t j = i;
  for (; j < s.size(); ++j) {
    char x = s[j];
    if (IsHtmlSpace(x) || x == '=' || x == '>') break;
    if (x == '"' || x == '\'' || x == '<') {
      return {ErrorCtx(Quoted(s.substr(j, 1)) + " in attribute name: " + Quoted(s, 32)), s.size()};
    }
  }
  // Only a "=" with no name before it gets here, as in "<a =x>".
  if (i == j) {
    return {ErrorCtx("expected space, attr name, or end of tag, but got " + Quoted(s.substr(i))),
            s.size()};
  }
  Ctx n;
  n.element = c.element;
  n.script_type_attr = c.element == Element::kScript && ToLower(s.substr(i, j - i)) == "type";
  // A name that reaches the end of the input may go on in the next node, which TAttrName then
  // reads; otherwise the name is complete.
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
  // The byte that ended the name is not consumed, since TAfterName has to see whether it is a "=".
  // The step may therefore read nothing, which is allowed because the state changes.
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
  // Without a quote the value starts at this very byte, so nothing more is consumed; an opening
  // quote is skipped and kept in delim instead.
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

bool IsJSIdentPart(unsigned char c) {
  // Bytes from 0x80 up count as parts of a name, so that names with non-ASCII letters in UTF-8 are
  // not cut in the middle.
  return IsAsciiAlnum(static_cast<char>(c)) || c == '$' || c == '_' || c >= 0x80;
}

// Whether a "/" after `s` starts a regular expression or is a division.
JsCtx NextJsCtx(std::string_view s, JsCtx preceding) {
  // White space says nothing about a "/", so it is stripped from the end, including U+2028 and
  // U+2029, which take three bytes each in UTF-8.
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
  // Nothing but white space: the earlier answer still holds, for example the one left by a string
  // that has just closed.
  if (s.empty()) return preceding;
  std::size_t n = s.size();
  char c = s[n - 1];
  switch (c) {
    case '+':
    case '-': {
      std::size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      // Counts the run of equal signs. In "x++ / 2" the run is 2, a finished increment, so a
      // division follows; in "x + /a/" it is 1, an operator that still wants an operand.
      return ((n - start) & 1) == 1 ? JsCtx::kRegexp : JsCtx::kDivOp;
    }
    case '.':
      // "3." is a finished number, so a "/" after it divides.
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
      // Takes the last word. After "return" a "/" opens a regular expression, after a name or
      // number it divides. For ")" and "]" the word is empty, matches no keyword and also gives a
      // division.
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
  // Has to happen before the switch, because the "/" case depends on what stands in front of the
  // slash.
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
        // A division sign wants an operand, so a "/" directly after it would start a regular
        // expression.
        c.js = JsCtx::kRegexp;
      }
      break;
    case '{':
      // Braces are counted only inside a "${", where they are needed to find the "}" that closes
      // it.
      if (!c.brace_depth.empty()) ++c.brace_depth.back();
      c.js = JsCtx::kRegexp;
      break;
    case '}':
      c.js = JsCtx::kRegexp;
      // In "${ {a:1} }" the count starts at 0, goes to 1 at the inner "{", back to 0 at its "}",
      // and to -1 at the last one. That one closes the substitution, and reading goes on in the
      // template literal around it.
      if (!c.brace_depth.empty() && --c.brace_depth.back() < 0) {
        c.brace_depth.pop_back();
        c.state = State::kJSTmplLit;
      }
      break;
  }
  return {c, i + 1};
}

// Strings in both kinds of quotes and regular expressions share this loop. For the strings the set
// holds no brackets, so only a regular expression can enter a charset.
Step TJSDelimited(Ctx c, std::string_view s) {
  const char* specials = c.state == State::kJSSqStr    ? "\\'"
                         : c.state == State::kJSRegexp ? "\\/[]"
                                                       : "\\\"";
  std::size_t k = 0;
  // Inside "[...]" a "/" is an ordinary character, so "/[/]/" ends at its last slash. The flag is
  // local and not part of Ctx, which is why a charset still open at the end of the input is an
  // error.
  bool in_charset = false;
  while (true) {
    std::size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        // Steps over the escaped byte, so that an escaped delimiter does not end the literal. A
        // backslash as the last byte is an error, as the context cannot carry half an escape into
        // the next node.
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
          // A closed string or regular expression is a value, so a "/" after it divides.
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
          // Opens a substitution with no inner braces yet. The vector works as a stack, since the
          // script inside may hold further template literals with substitutions of their own.
          c.brace_depth.push_back(0);
          c.state = State::kJS;
          return {c, i + 2};
        }
        break;
      case '`':
        // Leaves brace_depth alone: a literal nested in a substitution returns to that
        // substitution's script, whose count must still be there.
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
    // npos is the largest value of its type, so the minimum is the earliest line end found, or
    // npos when there is none.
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
  if (b.size() < kw.size() || !EqualFold(b.substr(b.size() - kw.size()), kw)) return false;
  if (b.size() == kw.size()) return true;
  // The byte before the keyword must not be part of a name: "a:url" matches, "my-url" and "curl"
  // do not.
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
        // Spaces between the word and "(" are ignored when looking for "url".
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
            // An unquoted URL needs a state of its own, or the slashes in "url(//a.png)" would be
            // taken for a line comment and dropped.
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
        // A single slash is plain style text; the search goes on after it.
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
      // An unquoted URL ends at white space or at the closing parenthesis.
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
      // For a quoted URL this is only the closing quote; the ")" after it is then read as ordinary
      // style text.
      c.state = State::kCSS;
      return {c, i + 1};
    }
    k = i + 1;
  }
}

// Picks the step for the current state. The input must already be cut at the end tag of a special
// element, which ContextAfterText does, because the script and style steps do not look for one.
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
      return {c, s.size()};  // RCDATA (its end is found before), attribute values, error
  }
}

bool IsJSType(std::string_view mime) {
  // Parameters, outer white space and case are removed first, so " Text/JavaScript; charset=utf-8"
  // is compared as "text/javascript".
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

// The context after the longest prefix of `s` that stays in one transition, and its length.
Step ContextAfterText(const Ctx& c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    std::size_t end = s.size();
    if (const char* marker = EndMarker(c.element)) {
      // The end tag is searched for without regard to script or style syntax, so "</script>" ends
      // the script even within a string or comment. The step then sees only the text before it.
      std::size_t i = IndexTagEnd(s, marker);
      // Nothing is read here: the end tag itself is left for TText, which the fresh context leads
      // to.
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
    // These characters in an unquoted value usually mean a forgotten quote, so they are reported
    // and not guessed at.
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
  // A type such as "text/template" holds markup, so the element is dropped and the content goes
  // through the plain text rules, where stray "<" are escaped.
  if (c.element == Element::kScript && c.script_type_attr && !IsJSType(s.substr(0, i))) {
    n.element = Element::kNone;  // not a script: its content is HTML text
  }
  // The space or ">" after an unquoted value stays unread, because TTag needs the ">" to see the
  // end of the tag.
  if (c.delim != Delim::kSpaceOrTagEnd) ++i;  // the closing quote
  return {n, i};
}

bool HasLineTerminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Escapes one text node in context `c`, which it advances.
std::string EscapeText(Ctx& c, std::string_view s) {
  std::string out;
  // Everything in s before this index has been copied to out or dropped. Ordinary text is not
  // copied stretch by stretch but in one piece, when something has to be replaced or left out, or
  // at the end.
  std::size_t written = 0;
  std::size_t i = 0;
  while (i != s.size()) {
    auto [c1, nread] = ContextAfterText(c, s.substr(i));
    std::size_t i1 = i + nread;
    if (c.state == State::kText || c.state == State::kRCDATA) {
      // Up to this index every "<" is stray. When the state does not change, that is the whole
      // stretch.
      std::size_t end = i1;
      if (c1.state != c.state) {
        // The last "<" of this stretch opens the tag or comment: keep that one.
        for (std::size_t j = i1; j > i; --j) {
          if (s[j - 1] == '<') {
            end = j - 1;
            break;
          }
        }
      }
      for (std::size_t j = i; j < end; ++j) {
        // TText does not see a tag in "<!DOCTYPE", as no letter follows the "<", so it has to be
        // spared here. In "a < b<p>" the first "<" becomes "&lt;" and the second is kept as the
        // start of the tag.
        if (s[j] == '<' && !EqualFold(s.substr(j, 9), "<!DOCTYPE")) {
          out.append(s.substr(written, j - written));
          out += "&lt;";
          written = j + 1;
        }
      }
    } else if (IsComment(c.state) && c.delim == Delim::kNone) {
      if (c.state == State::kJSBlockCmt) {
        // A block comment is white space, or a line end when it holds one.
        out.push_back(HasLineTerminator(s.substr(written, i1 - written)) ? '\n' : ' ');
      } else if (c.state == State::kCSSBlockCmt) {
        out.push_back(' ');
      }
      // Moves past the comment's text without copying it. Line comments add nothing, since their
      // line end is still unread and will be copied as script or style text.
      written = i1;
    }
    if (c.state != c1.state && IsComment(c1.state) && c1.delim == Delim::kNone) {
      // The step has already read past the opening mark, so its length is taken off again to copy
      // only what stands before the comment.
      std::size_t cs = i1 - (c1.state == State::kHTMLCmt ? 4 : 2);  // "<!--", "/*" or "//"
      out.append(s.substr(written, cs - written));
      written = i1;
    }
    if (c1.state == State::kError) {
      c = std::move(c1);
      return out;
    }
    // Reading nothing is fine while the state changes, as at "</script"; with the same state the
    // loop would never end.
    if (i == i1 && c.state == c1.state) {
      c = ErrorCtx("internal error: no progress in " + std::string(StateName(c.state)));
      return out;
    }
    c = std::move(c1);
    i = i1;
  }
  // A comment still open at the end of the node has its rest dropped; c stays in the comment
  // state, so the next node goes on dropping until the comment closes.
  if (!IsComment(c.state) || c.delim != Delim::kNone) out.append(s.substr(written));
  return out;
}

// Counts lines from 1, for the places named in Parse's errors.
int LineOf(std::string_view text, std::size_t pos) {
  int line = 1;
  for (std::size_t k = 0; k < pos && k < text.size(); ++k) {
    if (text[k] == '\n') ++line;
  }
  return line;
}

bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the template into its text nodes, dropping comment actions.
std::vector<std::string> Parse(std::string_view text, std::string_view name) {
  std::vector<std::string> nodes;
  auto fail = [&](std::size_t pos, const std::string& what) -> TemplateError {
    return TemplateError("page template " + std::string(name) + ":" +
                         std::to_string(LineOf(text, pos)) + ": " + what);
  };
  std::size_t pos = 0;
  bool trim_next = false;
  while (pos <= text.size()) {
    std::size_t open = text.find("{{", pos);
    std::string_view chunk =
        text.substr(pos, open == std::string_view::npos ? text.npos : open - pos);
    std::size_t a = open == std::string_view::npos ? text.size() : open + 2;
    // "{{-" trims only when white space follows the dash. Trimming removes all white space at the
    // end of the chunk before it, line ends included.
    bool trim_before = open != std::string_view::npos && a + 1 < text.size() && text[a] == '-' &&
                       IsTrimSpace(text[a + 1]);
    if (trim_next) {
      while (!chunk.empty() && IsTrimSpace(chunk.front())) chunk.remove_prefix(1);
    }
    if (trim_before) {
      while (!chunk.empty() && IsTrimSpace(chunk.back())) chunk.remove_suffix(1);
    }
    if (!chunk.empty()) nodes.emplace_back(chunk);
    if (open == std::string_view::npos) break;
    if (trim_before) a += 2;
    if (text.substr(a, 2) != "/*") {
      if (text.find("}}", a) == std::string_view::npos) throw fail(open, "unclosed action");
      throw fail(open, "unsupported action: only comments are allowed in this page");
    }
    std::size_t close = text.find("*/", a + 2);
    if (close == std::string_view::npos) throw fail(open, "unclosed comment");
    std::size_t after = close + 2;
    // The flag was meant for the chunk just handled; it is set again only if this comment ends in
    // "-}}".
    trim_next = false;
    if (after < text.size() && IsTrimSpace(text[after]) && text.substr(after + 1, 3) == "-}}") {
      trim_next = true;
      after += 4;
    } else if (text.substr(after, 2) == "}}") {
      after += 2;
    } else {
      throw fail(open, "comment ends before closing delimiter");
    }
    pos = after;
  }
  return nodes;
}

}  // namespace

std::string RenderPage(std::string_view text, std::string_view name) {
  std::vector<std::string> nodes = Parse(text, name);
  // One context for the whole page, not one per node, because the nodes are pieces of the same
  // text.
  Ctx c;
  std::string out;
  for (const std::string& node : nodes) {
    out += EscapeText(c, node);
    if (c.state == State::kError) {
      throw TemplateError("page template " + std::string(name) + ": " + c.err);
    }
  }
  // The page must end where it began, in plain text; an unclosed tag, script or comment is
  // refused, and nothing of the output is returned.
  if (c.state != State::kText) {
    throw TemplateError("page template " + std::string(name) + ": ends inside " +
                        StateName(c.state));
  }
  return out;
}

}  // namespace tarq::http::detail
