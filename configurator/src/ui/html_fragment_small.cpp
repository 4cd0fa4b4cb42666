// HTML fragments for the Windows build, where gumbo has no MinGW build: a small parser of the
// markup the configurator writes itself (see html_fragment.h). It knows start and end tags,
// quoted, unquoted and bare attributes, the void elements, comments, and character references
// (named ones for the texts the configurator escapes, and numeric ones). An end tag closes the
// nearest open element of its name; elements still open at the end are closed there; a new
// "option" closes an open one, as HTML does.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarq/text_codec.h"
#include "ui/html_fragment.h"

namespace tarq::config {
namespace {

bool IsVoid(std::string_view tag) {
  for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                             "meta", "source", "track", "wbr"})
    if (tag == v) return true;
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The UTF-8 bytes of one code point.
std::string Utf8(std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::u16string u;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    u += static_cast<char16_t>(0xD800 + (cp >> 10));
    u += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    u += static_cast<char16_t>(cp);
  }
  return text::Utf16ToUtf8(u);
}

// Text with its character references replaced; an unknown reference stays as written.
std::string DecodeText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    std::string decoded;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (char c : name.substr(hex ? 2 : 1)) {
        int digit = c >= '0' && c <= '9'                            ? c - '0'
                    : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                    : -1;
        if (digit < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      if (ok) decoded = Utf8(cp);
    } else if (name == "amp") {
      decoded = "&";
    } else if (name == "lt") {
      decoded = "<";
    } else if (name == "gt") {
      decoded = ">";
    } else if (name == "quot") {
      decoded = "\"";
    } else if (name == "apos") {
      decoded = "'";
    } else if (name == "nbsp") {
      decoded = "\xC2\xA0";
    }
    if (decoded.empty()) {
      out += s[i++];
      continue;
    }
    out += decoded;
    i = semi + 1;
  }
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view html) : s_(html) {}

  std::vector<std::unique_ptr<Element>> Parse() {
    while (i_ < s_.size()) {
      if (s_.compare(i_, 4, "<!--") == 0) {
        const std::size_t end = s_.find("-->", i_ + 4);
        i_ = end == std::string_view::npos ? s_.size() : end + 3;
      } else if (s_.compare(i_, 2, "</") == 0) {
        EndTag();
      } else if (s_[i_] == '<' && i_ + 1 < s_.size() &&
                 std::isalpha(static_cast<unsigned char>(s_[i_ + 1]))) {
        StartTag();
      } else {
        std::size_t end = s_.find('<', i_ + 1);
        if (end == std::string_view::npos) end = s_.size();
        Add(Element::MakeText(DecodeText(s_.substr(i_, end - i_))));
        i_ = end;
      }
    }
    return std::move(top_);
  }

 private:
  Element& Add(std::unique_ptr<Element> node) {
    if (open_.empty()) {
      top_.push_back(std::move(node));
      return *top_.back();
    }
    return open_.back()->Append(std::move(node));
  }

  std::string Name() {
    const std::size_t start = i_;
    while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != '>' && s_[i_] != '/' && s_[i_] != '=')
      ++i_;
    return Lower(s_.substr(start, i_ - start));
  }

  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }

  void StartTag() {
    ++i_;  // '<'
    const std::string tag = Name();
    auto element = std::make_unique<Element>(tag);
    bool self_closing = false;
    for (;;) {
      SkipSpace();
      if (i_ >= s_.size()) break;
      if (s_[i_] == '>') {
        ++i_;
        break;
      }
      if (s_[i_] == '/') {
        self_closing = true;
        ++i_;
        continue;
      }
      const std::string name = Name();
      if (name.empty()) {  // a stray character
        ++i_;
        continue;
      }
      std::string value;
      SkipSpace();
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        SkipSpace();
        if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
          const char quote = s_[i_++];
          std::size_t end = s_.find(quote, i_);
          if (end == std::string_view::npos) end = s_.size();
          value = DecodeText(s_.substr(i_, end - i_));
          i_ = std::min(end + 1, s_.size());
        } else {
          const std::size_t start = i_;
          while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != '>') ++i_;
          value = DecodeText(s_.substr(start, i_ - start));
        }
      }
      if (!element->HasAttribute(name)) element->SetAttribute(name, value);  // first one wins
    }
    if (tag == "option" && !open_.empty() && open_.back()->tag() == "option") open_.pop_back();
    Element& added = Add(std::move(element));
    if (!self_closing && !IsVoid(tag)) open_.push_back(&added);
  }

  void EndTag() {
    i_ += 2;
    const std::string tag = Name();
    const std::size_t end = s_.find('>', i_);
    i_ = end == std::string_view::npos ? s_.size() : end + 1;
    for (std::size_t k = open_.size(); k-- > 0;) {
      if (open_[k]->tag() == tag) {
        open_.resize(k);
        return;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<std::unique_ptr<Element>> top_;
  std::vector<Element*> open_;
};

}  // namespace

std::vector<std::unique_ptr<Element>> ParseHtmlFragment(std::string_view html,
                                                        std::string_view /*context_tag*/) {
  return Parser(html).Parse();
}

}  // namespace tarq::config
