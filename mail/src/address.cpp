// RFC 5322 mailbox parser (addr-spec or name-addr, with comments and quoted strings; UTF-8 is
// allowed in atoms and quoted strings as RFC 6532 permits).
#include "tarq/mail/address.h"

#include <string>

namespace tarq::mail {
namespace {

bool IsAtext(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Expected<Address> Mailbox() {
    SkipCfws();
    // A bare addr-spec first; failing that, a display name and an angle-addr.
    const std::size_t start = pos_;
    if (auto spec = AddrSpec(); spec) {
      SkipCfws();
      if (AtEnd()) return Address{"", std::move(*spec)};
    }
    pos_ = start;
    std::string name;
    if (Peek() != '<') {
      auto phrase = Phrase();
      if (!phrase) return phrase.error();
      name = std::move(*phrase);
    }
    SkipCfws();
    if (Peek() == ':') return Fail("a group is not a single address");
    if (!Consume('<')) return Fail("no angle-addr");
    auto spec = AddrSpec();
    if (!spec) return spec.error();
    if (!Consume('>')) return Fail("unclosed angle-addr");
    SkipCfws();
    if (!AtEnd()) return Fail("expected single address");
    return Address{std::move(name), std::move(*spec)};
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Consume(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  Error Fail(std::string_view why) const {
    return Error("mail: " + std::string(why) + " in address \"" + std::string(s_) + "\"");
  }

  // White space and (possibly nested) comments.
  void SkipCfws() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '(') {
        if (!SkipComment()) return;
      } else {
        return;
      }
    }
  }
  bool SkipComment() {
    const std::size_t start = pos_;
    int depth = 0;
    while (!AtEnd()) {
      char c = s_[pos_++];
      if (c == '\\') {
        if (AtEnd()) break;
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      }
    }
    pos_ = start;  // unclosed: leave it for the caller to refuse
    return false;
  }

  // atom, or dot-atom when `dots` (no leading, trailing or doubled dot).
  Expected<std::string> Atom(bool dots) {
    const std::size_t start = pos_;
    while (!AtEnd() && (IsAtext(static_cast<unsigned char>(Peek())) || (dots && Peek() == '.')))
      ++pos_;
    std::string atom(s_.substr(start, pos_ - start));
    if (atom.empty()) return Fail("expected an atom");
    if (dots && (atom.front() == '.' || atom.back() == '.' || atom.find("..") != std::string::npos))
      return Fail("misplaced dot");
    return atom;
  }

  Expected<std::string> QuotedString() {
    if (!Consume('"')) return Fail("expected a quoted string");
    std::string out;
    while (!AtEnd()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (AtEnd()) break;
        c = s_[pos_++];
      }
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t') return Fail("control character in quoted string");
      if (u == 0x7f) return Fail("control character in quoted string");
      out += c;
    }
    return Fail("unclosed quoted string");
  }

  Expected<std::string> Phrase() {
    std::string out;
    for (;;) {
      SkipCfws();
      Expected<std::string> word = Error("");
      if (Peek() == '"') {
        word = QuotedString();
        if (!word) return word.error();
      } else if (!AtEnd() && (IsAtext(static_cast<unsigned char>(Peek())) || Peek() == '.')) {
        // Obsolete phrases allow dots among the atoms.
        const std::size_t start = pos_;
        while (!AtEnd() && (IsAtext(static_cast<unsigned char>(Peek())) || Peek() == '.')) ++pos_;
        word = std::string(s_.substr(start, pos_ - start));
      } else {
        break;
      }
      if (!out.empty()) out += ' ';
      out += *word;
    }
    if (out.empty()) return Fail("missing display name");
    return out;
  }

  Expected<std::string> AddrSpec() {
    std::string local;
    if (Peek() == '"') {
      auto q = QuotedString();
      if (!q) return q.error();
      local = "\"" + *q + "\"";
    } else {
      auto a = Atom(true);
      if (!a) return a.error();
      local = std::move(*a);
    }
    if (!Consume('@')) return Fail("missing @ in addr-spec");
    std::string domain;
    if (Peek() == '[') {
      const std::size_t start = pos_++;
      while (!AtEnd() && Peek() != ']') {
        const auto u = static_cast<unsigned char>(Peek());
        if (u <= 0x20 || u >= 0x7f || Peek() == '[' || Peek() == '\\')
          return Fail("bad domain literal");
        ++pos_;
      }
      if (!Consume(']')) return Fail("unclosed domain literal");
      domain = std::string(s_.substr(start, pos_ - start));
    } else {
      auto a = Atom(true);
      if (!a) return Fail("missing domain in addr-spec");
      domain = std::move(*a);
    }
    return local + "@" + domain;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

Expected<Address> ParseAddress(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return Error("mail: line break in address");
  return Parser(text).Mailbox();
}

std::string MaskAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return "***";
  return std::string(address.substr(0, 1)) + "***" + std::string(address.substr(at));
}

}  // namespace tarq::mail
