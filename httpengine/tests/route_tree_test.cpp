#include "route_tree.h"

#include "text_util.h"

#include <gtest/gtest.h>

namespace tarq::http::detail {
namespace {

RouteTree ServiceTree() {
  RouteTree t;
  int id = 0;
  for (const char* p :
       {"/files/*filepath", "/", "/css/*filepath", "/fonts/*filepath", "/img/*filepath",
        "/js/*filepath", "/dist/*filepath", "/views/*filepath", "/tarqapi/v1/hello",
        "/tarqapi/v1/clientes", "/tarqapi/v1/cliente/:numcli", "/tarqapi/v1/nota/:numdoc",
        "/tarqapi/v1/articulos/:numart", "/tarqapi/v1/list-promos", "/tarqapi/v1/promos/*filepath",
        "/tarqapi/v1/cia"}) {
    t.Add(p, id++);
  }
  return t;
}

TEST(RouteTree, StaticParamAndCatchAll) {
  RouteTree t = ServiceTree();
  Params params;
  EXPECT_EQ(t.Find("/", &params), 1);
  EXPECT_TRUE(params.empty());
  EXPECT_EQ(t.Find("/tarqapi/v1/hello", &params), 8);
  EXPECT_EQ(t.Find("/tarqapi/v1/clientes", &params), 9);

  EXPECT_EQ(t.Find("/tarqapi/v1/cliente/42", &params), 10);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"numcli", "42"}));

  EXPECT_EQ(t.Find("/tarqapi/v1/nota/facturar", &params), 11);
  EXPECT_EQ(params[0].second, "facturar");

  EXPECT_EQ(t.Find("/files/a/b.pdf", &params), 0);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"filepath", "/a/b.pdf"}));
  EXPECT_EQ(t.Find("/files/", &params), 0);
  EXPECT_EQ(params[0].second, "/");
  EXPECT_EQ(t.Find("/tarqapi/v1/promos/", &params), 14);
  EXPECT_EQ(params[0].second, "/");
  EXPECT_EQ(t.Find("/files//x", &params), 0);
  EXPECT_EQ(params[0].second, "//x");
}

TEST(RouteTree, NoMatch) {
  RouteTree t = ServiceTree();
  Params params{{"stale", "value"}};
  for (const char* p : {"/files", "/index.html", "/tarqapi/v1/cliente/", "/tarqapi/v1/cliente",
                        "/tarqapi/v1/cliente/1/2", "/TARQAPI/v1/hello", "/tarqapi/v1/hello/",
                        "/tarqapi/v1//hello", "", "hello", "*"}) {
    EXPECT_EQ(t.Find(p, &params), -1) << p;
    EXPECT_TRUE(params.empty()) << p;
  }
}

TEST(RouteTree, ParamNeedsNonEmptySegment) {
  RouteTree t;
  t.Add("/user/:id/profile", 0);
  EXPECT_EQ(t.Find("/user//profile"), -1);
  EXPECT_EQ(t.Find("/user/7/profile"), 0);
}

TEST(RouteTree, StaticWinsOverParamWithBacktracking) {
  RouteTree t;
  t.Add("/users/new", 0);
  t.Add("/users/:id", 1);
  t.Add("/users/new/edit", 2);
  t.Add("/users/:id/posts", 3);
  Params params;
  EXPECT_EQ(t.Find("/users/new", &params), 0);
  EXPECT_TRUE(params.empty());
  EXPECT_EQ(t.Find("/users/7", &params), 1);
  EXPECT_EQ(t.Find("/users/new/edit", &params), 2);
  // "new" matches the static branch first, which has no "posts": the parameter takes it.
  EXPECT_EQ(t.Find("/users/new/posts", &params), 3);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].second, "new");
}

TEST(RouteTree, SeveralParams) {
  RouteTree t;
  t.Add("/a/:x/b/:y", 0);
  Params params;
  EXPECT_EQ(t.Find("/a/1/b/2", &params), 0);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].first, "x");
  EXPECT_EQ(params[1].first, "y");
  EXPECT_EQ(params[1].second, "2");
}

TEST(RouteTree, MalformedPatterns) {
  RouteTree t;
  EXPECT_THROW(t.Add("noslash", 0), RouteError);
  EXPECT_THROW(t.Add("/a/:", 0), RouteError);
  EXPECT_THROW(t.Add("/a/*", 0), RouteError);
  EXPECT_THROW(t.Add("/a/:b:c", 0), RouteError);
  EXPECT_THROW(t.Add("/a/*rest/more", 0), RouteError);
  EXPECT_THROW(t.Add("/a/x:y", 0), RouteError);
  EXPECT_EQ(t.Find("/a/b"), -1);  // nothing was half-registered
}

TEST(RouteTree, Conflicts) {
  RouteTree t;
  t.Add("/user/:id", 0);
  EXPECT_THROW(t.Add("/user/:id", 1), RouteError);    // the same path twice
  EXPECT_THROW(t.Add("/user/:name", 1), RouteError);  // two names at one position
  EXPECT_THROW(t.Add("/user/*rest", 1), RouteError);  // catch-all beside a parameter
  t.Add("/src/*filepath", 2);
  EXPECT_THROW(t.Add("/src/x", 3), RouteError);  // static beside a catch-all
  EXPECT_THROW(t.Add("/src/", 3), RouteError);   // which "/src/" also matches
  EXPECT_THROW(t.Add("/src/:p", 3), RouteError);
  EXPECT_THROW(t.Add("/src/*other", 3), RouteError);
  t.Add("/src", 4);  // without the slash: no conflict
  t.Add("/static/x", 5);
  EXPECT_THROW(t.Add("/static/*filepath", 6), RouteError);
  try {
    t.Add("/user/:name", 9);
    FAIL();
  } catch (const RouteError& e) {
    EXPECT_STREQ(e.what(),
                 "':name' in new path '/user/:name' conflicts with existing wildcard ':id' in "
                 "existing prefix '/user/:id'");
  }
  // The tree still answers as before.
  EXPECT_EQ(t.Find("/user/3"), 0);
  EXPECT_EQ(t.Find("/src/a"), 2);
  EXPECT_EQ(t.Find("/src"), 4);
}

TEST(RouteTree, TrailingSlashRedirect) {
  RouteTree t = ServiceTree();
  std::string target;
  EXPECT_TRUE(t.TrailingSlashRedirect("/tarqapi/v1/hello/", &target));
  EXPECT_EQ(target, "/tarqapi/v1/hello");
  EXPECT_TRUE(t.TrailingSlashRedirect("/files", &target));
  EXPECT_EQ(target, "/files/");
  EXPECT_TRUE(t.TrailingSlashRedirect("/css", &target));
  EXPECT_EQ(target, "/css/");
  EXPECT_TRUE(t.TrailingSlashRedirect("/tarqapi/v1/promos", &target));
  EXPECT_EQ(target, "/tarqapi/v1/promos/");
  EXPECT_TRUE(t.TrailingSlashRedirect("/tarqapi/v1/cliente/9/", &target));
  EXPECT_EQ(target, "/tarqapi/v1/cliente/9");

  for (const char* p : {"/", "/index.html", "/tarqapi/v1/hello", "/tarqapi/v1/cliente/",
                        "/tarqapi/v1/nota/", "/tarqapi/", "/tarqapi/v1/hello//", "/Files"}) {
    EXPECT_FALSE(t.TrailingSlashRedirect(p, &target)) << p;
  }
  RouteTree with_slash;
  with_slash.Add("/dir/", 0);
  EXPECT_TRUE(with_slash.TrailingSlashRedirect("/dir", &target));
  EXPECT_EQ(target, "/dir/");
  RouteTree root_only;
  root_only.Add("/", 0);
  EXPECT_FALSE(root_only.TrailingSlashRedirect("/", &target));
  EXPECT_TRUE(root_only.TrailingSlashRedirect("//", &target));  // "/" matches without it
  EXPECT_EQ(target, "/");
}

TEST(Paths, CleanPath) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/b/", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../../x", "/x"},
      {"/a/b/..", "/a"},
      {"a/../..", ".."},
      {"abc/def/../..", "."},
      {"./a", "a"},
      {"/a//b", "/a/b"},
      {"/..", "/"},
      {"/...", "/..."},
      {"/a/..b", "/a/..b"},
      {"../a/..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST(Paths, JoinPaths) {
  EXPECT_EQ(JoinPaths("/", ""), "/");
  EXPECT_EQ(JoinPaths("/", "css/*filepath"), "/css/*filepath");
  EXPECT_EQ(JoinPaths("/tarqapi/v1", "/hello"), "/tarqapi/v1/hello");
  EXPECT_EQ(JoinPaths("/tarqapi/v1", "/promos/"), "/tarqapi/v1/promos/");
  EXPECT_EQ(JoinPaths("/tarqapi/v1", ""), "/tarqapi/v1");
  EXPECT_EQ(JoinPaths("/a/", "b/"), "/a/b/");
}

}  // namespace
}  // namespace tarq::http::detail
