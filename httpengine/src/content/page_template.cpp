// The page renderer: the template is split into text nodes (its comment actions dropped), and the
// nodes are read as HTML by the page reader (page_markup.h), which drops comments and escapes
// stray "<" in text.
#include "page_template.h"

#include <string>
#include <vector>

#include "page_context.h"
#include "page_markup.h"
#include "text_util.h"

namespace tarq::http::detail {
namespace page {
namespace {

bool HasLineTerminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Escapes one text node in context `c`, which it advances.
std::string EscapeText(Ctx& c, std::string_view s) {
  std::string out;
  std::size_t written = 0;
  std::size_t i = 0;
  while (i != s.size()) {
    auto [c1, nread] = ContextAfterText(c, s.substr(i));
    std::size_t i1 = i + nread;
    if (c.state == State::kText || c.state == State::kRCDATA) {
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
        if (s[j] == '<' && !EqualsIgnoreCase(s.substr(j, 9), "<!DOCTYPE")) {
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
      written = i1;
    }
    if (c.state != c1.state && IsComment(c1.state) && c1.delim == Delim::kNone) {
      std::size_t cs = i1 - (c1.state == State::kHTMLCmt ? 4 : 2);  // "<!--", "/*" or "//"
      out.append(s.substr(written, cs - written));
      written = i1;
    }
    if (c1.state == State::kError) {
      c = std::move(c1);
      return out;
    }
    if (i == i1 && c.state == c1.state) {
      c = ErrorCtx("internal error: no progress in " + std::string(StateName(c.state)));
      return out;
    }
    c = std::move(c1);
    i = i1;
  }
  if (!IsComment(c.state) || c.delim != Delim::kNone) out.append(s.substr(written));
  return out;
}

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
}  // namespace page

std::string RenderPage(std::string_view text, std::string_view name) {
  using namespace page;
  std::vector<std::string> nodes = Parse(text, name);
  Ctx c;
  std::string out;
  for (const std::string& node : nodes) {
    out += EscapeText(c, node);
    if (c.state == State::kError) {
      throw TemplateError("page template " + std::string(name) + ": " + c.err);
    }
  }
  if (c.state != State::kText) {
    throw TemplateError("page template " + std::string(name) + ": ends inside " +
                        StateName(c.state));
  }
  return out;
}

}  // namespace tarq::http::detail
