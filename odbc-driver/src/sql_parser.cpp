// A hand-written lexer and recursive-descent parser for the driver's SQL dialect: the
// grammar is small, and the messages name the token that was not understood.
#include "sql_parser.h"

#include <cctype>
#include <charconv>

namespace tarq::odbc {
namespace {

struct Token {
  enum class Kind { kEnd, kWord, kText, kNumber, kSymbol };
  Kind kind = Kind::kEnd;
  std::string text;  // word as written, literal's bytes, number's digits or the symbol
  std::size_t pos = 0;
};

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view sql) : sql_(sql) {}

  ParseResult Run() {
    ParseResult result;
    if (!Lex()) {
      result.error = error_;
      return result;
    }
    Select select;
    if (!ParseStatement(select)) {
      result.error = error_;
      return result;
    }
    select.param_count = params_;
    result.select = std::move(select);
    return result;
  }

 private:
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  bool FailAt(const Token& t, const std::string& expected) {
    if (t.kind == Token::Kind::kEnd)
      return Fail("Syntax error: " + expected + " expected at the end of the statement");
    std::string shown = t.kind == Token::Kind::kText ? "'" + t.text + "'" : t.text;
    return Fail("Syntax error near \"" + shown + "\" (position " + std::to_string(t.pos + 1) +
                "): " + expected + " expected");
  }

  bool Lex() {
    std::size_t i = 0;
    while (i < sql_.size()) {
      const char c = sql_[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      Token t;
      t.pos = i;
      if (IsWordStart(c)) {
        std::size_t j = i;
        while (j < sql_.size() && IsWordChar(sql_[j])) ++j;
        t.kind = Token::Kind::kWord;
        t.text = std::string(sql_.substr(i, j - i));
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < sql_.size() &&
                  std::isdigit(static_cast<unsigned char>(sql_[i + 1])))) {
        std::size_t j = i;
        while (j < sql_.size() &&
               (std::isdigit(static_cast<unsigned char>(sql_[j])) || sql_[j] == '.'))
          ++j;
        t.kind = Token::Kind::kNumber;
        t.text = std::string(sql_.substr(i, j - i));
        i = j;
      } else if (c == '\'' || c == '"') {
        const std::size_t end = sql_.find(c, i + 1);
        if (end == std::string_view::npos) {
          return Fail("Syntax error: the text starting at position " + std::to_string(i + 1) +
                      " is not closed");
        }
        t.kind = Token::Kind::kText;
        t.text = std::string(sql_.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        static constexpr std::string_view kTwo[] = {"==", "<>", "!="};
        t.kind = Token::Kind::kSymbol;
        for (std::string_view two : kTwo) {
          if (sql_.substr(i, 2) == two) t.text = std::string(two);
        }
        if (t.text.empty()) {
          if (std::string_view("(),.*+=?;").find(c) == std::string_view::npos) {
            return Fail("Syntax error: unexpected character \"" + std::string(1, c) +
                        "\" at position " + std::to_string(i + 1));
          }
          t.text = std::string(1, c);
        }
        i += t.text.size();
      }
      tokens_.push_back(std::move(t));
    }
    // A single trailing semicolon is allowed.
    if (!tokens_.empty() && tokens_.back().text == ";" &&
        tokens_.back().kind == Token::Kind::kSymbol) {
      tokens_.pop_back();
    }
    Token end;
    end.pos = sql_.size();
    tokens_.push_back(end);
    return true;
  }

  const Token& Peek() const { return tokens_[at_]; }
  const Token& Take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }
  bool IsWord(std::string_view w) const {
    return Peek().kind == Token::Kind::kWord && SameWord(Peek().text, w);
  }
  bool IsSymbol(std::string_view s) const {
    return Peek().kind == Token::Kind::kSymbol && Peek().text == s;
  }
  bool Accept(std::string_view s) {
    if (IsSymbol(s)) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AcceptWord(std::string_view w) {
    if (IsWord(w)) {
      ++at_;
      return true;
    }
    return false;
  }
  bool IsReserved() const {
    for (std::string_view w :
         {"from", "where",   "and",    "or",    "left",  "right", "inner",  "join",  "outer",
          "on",   "as",      "select", "order", "group", "by",    "having", "union", "not",
          "like", "between", "in",     "is",    "full",  "cross", "into",   "top",   "distinct"}) {
      if (IsWord(w)) return true;
    }
    return false;
  }

  bool ParseStatement(Select& s) {
    if (!AcceptWord("select")) return FailAt(Peek(), "SELECT");
    do {
      SelectItem item;
      if (Accept("*")) {
        item.star = true;
      } else {
        if (!ParseExpr(item.expr)) return false;
        if (AcceptWord("as")) {
          if (Peek().kind != Token::Kind::kWord || IsReserved())
            return FailAt(Peek(), "a column alias");
          item.alias = Take().text;
        } else if (Peek().kind == Token::Kind::kWord && !IsReserved()) {
          item.alias = Take().text;
        }
      }
      s.items.push_back(std::move(item));
    } while (Accept(","));
    if (!AcceptWord("from")) return FailAt(Peek(), "FROM or \",\"");
    if (!ParseTable(s.from)) return false;
    if (IsWord("left")) {
      ++at_;
      AcceptWord("outer");
      if (!AcceptWord("join")) return FailAt(Peek(), "JOIN");
      Join join;
      if (!ParseTable(join.table)) return false;
      if (!AcceptWord("on")) return FailAt(Peek(), "ON");
      if (!ParseCondition(join.on)) return false;
      s.join = std::move(join);
    }
    if (AcceptWord("where")) {
      do {
        Condition c;
        if (!ParseCondition(c)) return false;
        s.where.push_back(std::move(c));
      } while (AcceptWord("and"));
    }
    if (Peek().kind != Token::Kind::kEnd) {
      return FailAt(Peek(), s.where.empty() ? (s.join ? "WHERE" : "LEFT JOIN or WHERE") : "AND");
    }
    return true;
  }

  bool ParseTable(TableRef& t) {
    if (Peek().kind != Token::Kind::kWord || IsReserved()) return FailAt(Peek(), "a table name");
    t.name = Take().text;
    if (Peek().kind == Token::Kind::kWord && !IsReserved()) t.alias = Take().text;
    return true;
  }

  bool ParseCondition(Condition& c) {
    if (!ParseExpr(c.left)) return false;
    if (Accept("==")) {
      c.op = CompareOp::kExactEqual;
    } else if (Accept("=")) {
      c.op = CompareOp::kEqual;
    } else if (Accept("<>") || Accept("!=")) {
      c.op = CompareOp::kNotEqual;
    } else {
      return FailAt(Peek(), "a comparison (==, =, <>)");
    }
    return ParseExpr(c.right);
  }

  bool ParseExpr(Expr& e) {
    Expr first;
    if (!ParseTerm(first)) return false;
    if (!IsSymbol("+")) {
      e = std::move(first);
      return true;
    }
    e.kind = Expr::Kind::kConcat;
    e.args.push_back(std::move(first));
    while (Accept("+")) {
      Expr next;
      if (!ParseTerm(next)) return false;
      e.args.push_back(std::move(next));
    }
    return true;
  }

  bool ParseTerm(Expr& e) {
    const Token& t = Peek();
    switch (t.kind) {
      case Token::Kind::kText:
        e.kind = Expr::Kind::kText;
        e.text = Take().text;
        return true;
      case Token::Kind::kNumber: {
        const std::string digits = Take().text;
        const auto [p, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), e.number);
        if (ec != std::errc() || p != digits.data() + digits.size()) return FailAt(t, "a number");
        e.kind = Expr::Kind::kNumber;
        return true;
      }
      case Token::Kind::kSymbol:
        if (Accept("?")) {
          e.kind = Expr::Kind::kParam;
          e.param = params_++;
          return true;
        }
        if (Accept("(")) {
          if (!ParseExpr(e)) return false;
          if (!Accept(")")) return FailAt(Peek(), "\")\"");
          return true;
        }
        return FailAt(t, "a column, a value or \"?\"");
      case Token::Kind::kWord: {
        if (IsReserved()) return FailAt(t, "a column, a value or \"?\"");
        const std::string word = Take().text;
        if (Accept("(")) {
          if (!SameWord(word, "str")) return Fail("Function " + word + "() is not supported");
          e.kind = Expr::Kind::kStr;
          do {
            Expr arg;
            if (!ParseExpr(arg)) return false;
            e.args.push_back(std::move(arg));
          } while (e.args.size() < 3 && Accept(","));
          if (!Accept(")")) return FailAt(Peek(), "\")\" after the arguments of str()");
          return true;
        }
        e.kind = Expr::Kind::kColumn;
        if (Accept(".")) {
          if (Peek().kind != Token::Kind::kWord)
            return FailAt(Peek(), "a column name after \"" + word + ".\"");
          e.qualifier = word;
          e.name = Take().text;
        } else {
          e.name = word;
        }
        return true;
      }
      case Token::Kind::kEnd:
        return FailAt(t, "a column, a value or \"?\"");
    }
    return false;
  }

  std::string_view sql_;
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  int params_ = 0;
  std::string error_;
};

}  // namespace

ParseResult ParseSelect(std::string_view sql) { return Parser(sql).Run(); }

}  // namespace tarq::odbc
