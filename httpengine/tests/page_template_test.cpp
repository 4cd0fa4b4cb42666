#include "page_template.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

std::string R(std::string_view page) { return RenderPage(page, "index.html"); }

TEST(PageTemplate, PlainPageUnchanged) {
  const char* page =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head><meta charset=\"utf-8\">"
      "<title>Kiosco</title></head>\n<body class=\"x\"><a href=\"/a?b=c&amp;d\">x</a></body>"
      "</html>\n";
  EXPECT_EQ(R(page), page);
  EXPECT_EQ(R(""), "");
}

TEST(PageTemplate, HtmlCommentsDropped) {
  EXPECT_EQ(R("<p>a<!-- one -->b</p><!--\ntwo\n-->\n"), "<p>ab</p>\n");
  EXPECT_EQ(R("<!-- <b>in</b> --><i>x</i>"), "<i>x</i>");
  EXPECT_EQ(R("a<!---->b"), "ab");
}

TEST(PageTemplate, StrayLessThanEscaped) {
  EXPECT_EQ(R("<p>1 < 2</p>"), "<p>1 &lt; 2</p>");
  EXPECT_EQ(R("a <3 b"), "a &lt;3 b");
  EXPECT_EQ(R("x <"), "x &lt;");
  EXPECT_EQ(R("x </ y"), "x &lt;/ y");
  EXPECT_EQ(R("<<b>"), "&lt;<b>");
  EXPECT_EQ(R("a > b"), "a > b");
  EXPECT_EQ(R("<![CDATA[x]]>"), "&lt;![CDATA[x]]>");
  EXPECT_EQ(R("<!doctype html>"), "<!doctype html>");
  EXPECT_EQ(R("<title>a < b</title>"), "<title>a &lt; b</title>");
  EXPECT_EQ(R("<textarea><b></textarea>"), "<textarea>&lt;b></textarea>");
}

TEST(PageTemplate, ScriptComments) {
  EXPECT_EQ(R("<script>var a = 1; // note\nvar b = 2;</script>"),
            "<script>var a = 1; \nvar b = 2;</script>");
  EXPECT_EQ(R("<script>a(/* x */1);/* multi\nline */b()</script>"), "<script>a( 1);\nb()</script>");
  // Strings, template literals and regular expressions are not comments.
  EXPECT_EQ(R("<script>var u = \"http://x\"; var v = 'a//b';</script>"),
            "<script>var u = \"http://x\"; var v = 'a//b';</script>");
  EXPECT_EQ(R("<script>var t = `//${a /* c */ + 1}//`;</script>"),
            "<script>var t = `//${a   + 1}//`;</script>");
  EXPECT_EQ(R("<script>var r = /\\/\\/[/]/g; x = a / b; // c\n</script>"),
            "<script>var r = /\\/\\/[/]/g; x = a / b; \n</script>");
  // "<" in a script is never escaped; the script ends at its end tag.
  EXPECT_EQ(R("<script>if (a < b) {}</script><p>1<2</p>"),
            "<script>if (a < b) {}</script><p>1&lt;2</p>");
  // A comment that reaches the end tag ends there.
  EXPECT_EQ(R("<script>x // c</script>"), "<script>x </script>");
}

TEST(PageTemplate, NonJavaScriptScriptIsHtml) {
  EXPECT_EQ(R("<script type=\"text/template\"><!-- c --><b></script>"),
            "<script type=\"text/template\"><b></script>");
  EXPECT_EQ(R("<script type=\"text/javascript\">// c\n</script>"),
            "<script type=\"text/javascript\">\n</script>");
}

TEST(PageTemplate, StyleComments) {
  EXPECT_EQ(R("<style>/* c */ body { color: red; } // x\n</style>"),
            "<style>  body { color: red; } \n</style>");
  EXPECT_EQ(R("<style>a { background: url(//cdn/x.png) } b::after { content: \"/*\" }</style>"),
            "<style>a { background: url(//cdn/x.png) } b::after { content: \"/*\" }</style>");
}

TEST(PageTemplate, AttributesKeepTheirText) {
  EXPECT_EQ(R("<a title=\"1 < 2 <!-- x -->\" onclick=\"f() // c\">y</a>"),
            "<a title=\"1 < 2 <!-- x -->\" onclick=\"f() // c\">y</a>");
  EXPECT_EQ(R("<input disabled value=x><br/>"), "<input disabled value=x><br/>");
}

TEST(PageTemplate, CommentActions) {
  EXPECT_EQ(R("a{{/* note */}}b"), "ab");
  EXPECT_EQ(R("a  {{- /* note */ -}}  b"), "ab");
}

TEST(PageTemplate, Errors) {
  for (const char* bad : {
           "<p>{{.Name}}</p>",                // actions are not supported
           "{{/* open",                       // unclosed comment
           "{{/* x */ }}",                    // comment ends before the closing delimiter
           "{{ if",                           // unclosed action
           "<p><!-- never closed",            // ends inside a comment
           "<script>var a = 1;",              // ends inside a script
           "<a href=\"x",                     // ends inside an attribute
           "<div",                            // ends inside a tag
           "<a b\"c=d>",                      // quote in an attribute name
           "<a href=x=y>",                    // "=" in an unquoted attribute value
           "<script>var r = /[a/;</script>",  // unfinished regexp charset
       }) {
    EXPECT_THROW(R(bad), TemplateError) << bad;
  }
  try {
    R("<script>x");
    FAIL();
  } catch (const TemplateError& e) {
    EXPECT_STREQ(e.what(), "page template index.html: ends inside a script");
  }
}

}  // namespace
}  // namespace tarq::http::detail
