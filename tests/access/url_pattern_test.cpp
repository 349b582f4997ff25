#include "access/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taverix::access {
namespace {

std::vector<std::string> components_of(const UrlPattern& pattern) {
  std::vector<std::string> out;
  for (const auto c : url_components) out.push_back(pattern.component(c));
  return out;
}

TEST(CompileGrant, CompletesThePatternText) {
  using V = std::vector<std::string>;
  struct Row {
    const char* text;
    V components;  // protocol, username, password, hostname, port, pathname, search, hash
  } rows[] = {
      {"https://taverix.com", V{"https", "*", "*", "taverix.com", "", "*", "*", "*"}},
      {"https://*.taverix.com", V{"https", "*", "*", "*.taverix.com", "", "*", "*", "*"}},
      {"https://taverix.com/", V{"https", "*", "*", "taverix.com", "", "*", "*", "*"}},
      {"https://taverix.com/?#", V{"https", "*", "*", "taverix.com", "", "*", "*", "*"}},
      {"https://TAVERIX.com:443", V{"https", "*", "*", "taverix.com", "", "*", "*", "*"}},
      {"https://taverix.com:8443/app/*",
       V{"https", "*", "*", "taverix.com", "8443", "/app/*", "*", "*"}},
      {"https://taverix.com/a?b#c", V{"https", "*", "*", "taverix.com", "", "/a", "b", "c"}},
      {"taverix://localhost", V{"taverix", "*", "*", "localhost", "", "*", "*", "*"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto pattern = UrlPattern::compile_grant(row.text);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(components_of(*pattern), row.components);
    EXPECT_EQ(pattern->text(), row.text);
  }
}

TEST(CompileGrant, RefusesTextsOutsideTheSupportedFeatures) {
  struct Row {
    const char* text;
    const char* mentions;
  } rows[] = {
      {"https://:sub.taverix.com", "named groups"},
      {"https://taverix.com/:id", "named groups"},
      {"https://taverix.com/(\\d+)", "regexp groups"},
      {"https://taverix.com/*?", "modifiers"},
      {"https://taverix.com/**", "modifiers"},
      {"https://taverix.com/x+", "unexpected \"+\""},
      {"https://{www.}?taverix.com", "groups"},
      {"https://taverix.com/}", "unexpected \"}\""},
      {"https://taverix.com/(a", "not closed"},
      {"https://taverix.com/\\", "escapes nothing"},
      {"https://exa mple.com", "forbidden code point"},
      {"https://taverix.com:70000", "port"},
      {"//taverix.com", "no scheme"},
      {"", "no scheme"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto pattern = UrlPattern::compile_grant(row.text);
    ASSERT_FALSE(pattern);
    EXPECT_NE(pattern.error().find(row.mentions), std::string::npos) << pattern.error();
  }
}

TEST(UrlPatternTest, SubdomainWildcardNeedsTheDotAtAnyDepth) {
  const auto pattern = UrlPattern::compile_grant("https://*.taverix.com");
  ASSERT_TRUE(pattern);
  struct Row {
    const char* url;
    bool matches;
  } rows[] = {
      {"https://a.taverix.com", true},
      {"https://a.b.c.taverix.com/x?y#z", true},
      {"https://taverix.com", false},
      {"https://evil-taverix.com", false},
      {"https://eviltaverix.com", false},
      {"https://taverix.com.evil.example", false},
      {"https://a.taverix.com.evil.example", false},
      {"https://a.taverix.community", false},
      {"https://a.taverix.com:8443", false},
      {"http://a.taverix.com", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto url = Url::parse(row.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(pattern->test(*url), row.matches);
  }
}

TEST(UrlPatternTest, ComponentsMatchWholeTexts) {
  const auto pattern = UrlPattern::create("https://taverix.com/dashboard");
  ASSERT_TRUE(pattern);
  for (const auto& [text, matches] : std::vector<std::pair<const char*, bool>>{
           {"https://taverix.com/dashboard", true},
           {"https://taverix.com/dashboard?x#y", true},
           {"https://taverix.com/dashboard/x", false},
           {"https://taverix.com/dash", false},
           {"https://taverix.com/x/dashboard", false},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pattern->test(*Url::parse(text)), matches);
  }
}

TEST(UrlPatternExec, WildcardsCaptureGreedily) {
  // As the standard's ".*" groups: the first wildcard takes the longest text
  // that still lets the rest match.
  const auto pattern = UrlPattern::create("https://*.example.com/*/*");
  ASSERT_TRUE(pattern);
  const auto result = pattern->exec("https://a.b.example.com/x/y/z");
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  using Groups = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ((**result)[UrlComponent::hostname].groups, (Groups{{"0", "a.b"}}));
  EXPECT_EQ((**result)[UrlComponent::pathname].groups, (Groups{{"0", "x/y"}, {"1", "z"}}));
  EXPECT_EQ((**result)[UrlComponent::pathname].input, "/x/y/z");
}

TEST(UrlPatternTest, SeveralWildcardsAgreeWithExec) {
  // test() decides several wildcards without backtracking; exec() always
  // backtracks. Both must agree.
  UrlPatternInit init;
  init.pathname = "/a/*/b*c/*";
  const auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern);
  for (const char* path : {"/a/x/bc/", "/a/x/b/c/y", "/a/b/bc/bc/", "/a//bXc/z/w", "/a/x/bc",
                           "/a/x/cb/", "/b/x/bc/", "/a/bc/", "/a/x/b/c"}) {
    SCOPED_TRACE(path);
    Url url;
    url.pathname = path;
    UrlPatternInit input;
    input.pathname = path;
    const auto exec = pattern->exec(input);
    ASSERT_TRUE(exec);
    EXPECT_EQ(pattern->test(url), exec->has_value());
  }
  // A wildcard never spans a line terminator (as ".*" in a regular
  // expression); a hand-made Url can hold one.
  Url with_newline;
  with_newline.pathname = "/a/x\n/bc/";
  EXPECT_FALSE(pattern->test(with_newline));
  with_newline.pathname = "/a/x/bc/\n";
  EXPECT_FALSE(pattern->test(with_newline));
}

TEST(UrlPatternExec, ReportsInputsTheParserDoesNotHandle) {
  const auto pattern = UrlPattern::create("https://*");
  ASSERT_TRUE(pattern);
  const auto idn = pattern->exec("https://caf\xC3\xA9.example");
  ASSERT_FALSE(idn);
  EXPECT_EQ(idn.error().kind, PatternError::Kind::unsupported);
  const auto not_a_url = pattern->exec("no scheme");
  ASSERT_TRUE(not_a_url);
  EXPECT_FALSE(*not_a_url);
}

}  // namespace
}  // namespace taverix::access
