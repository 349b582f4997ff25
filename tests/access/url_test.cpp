#include "access/url.hpp"

#include <gtest/gtest.h>

namespace taverix::access {
namespace {

TEST(UrlParse, CanonicalisesWhatTheAccessCheckCompares) {
  struct Row {
    const char* input;
    const char* href;
    const char* hostname;
    const char* port;
  } rows[] = {
      {"https://taverix.com", "https://taverix.com/", "taverix.com", ""},
      {"https://taverix.com:443/", "https://taverix.com/", "taverix.com", ""},
      {"https://taverix.com:0443", "https://taverix.com/", "taverix.com", ""},
      {"http://taverix.com:80", "http://taverix.com/", "taverix.com", ""},
      {"https://taverix.com:80", "https://taverix.com:80/", "taverix.com", "80"},
      {"https://eu.taverix.com:8443", "https://eu.taverix.com:8443/", "eu.taverix.com", "8443"},
      {"HTTPS://EU.TAVERIX.COM/Dash", "https://eu.taverix.com/Dash", "eu.taverix.com", ""},
      {"https://%74averix.com", "https://taverix.com/", "taverix.com", ""},
      {"  https://taverix.com/\tdash\n  ", "https://taverix.com/dash", "taverix.com", ""},
      {"https:taverix.com", "https://taverix.com/", "taverix.com", ""},
      {"https:\\\\taverix.com\\a", "https://taverix.com/a", "taverix.com", ""},
      {"https://u:p w@taverix.com", "https://u:p%20w@taverix.com/", "taverix.com", ""},
      {"https://x/a/./b/../c", "https://x/a/c", "x", ""},
      {"https://x/a/%2e%2E/b/.", "https://x/b/", "x", ""},
      {"https://x/../../a", "https://x/a", "x", ""},
      {"https://x/a b?c d#e f", "https://x/a%20b?c%20d#e%20f", "x", ""},
      {"https://x/?'", "https://x/?%27", "x", ""},
      {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", ""},
      {"https://[0:0::1]:8080", "https://[::1]:8080/", "[::1]", "8080"},
      {"https://[::ffff:192.168.0.1]", "https://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", ""},
      {"taverix://localhost/index.html", "taverix://localhost/index.html", "localhost", ""},
      {"taverix://LocalHost", "taverix://LocalHost", "LocalHost", ""},
      {"data:text/plain,a b", "data:text/plain,a b", "", ""},
      {"javascript:alert(1)", "javascript:alert(1)", "", ""},
      {"file:///etc/hosts", "file:///etc/hosts", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto url = Url::parse(row.input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), row.href);
    EXPECT_EQ(url->hostname, row.hostname);
    EXPECT_EQ(url->port, row.port);
  }
}

TEST(UrlParse, SplitsComponents) {
  const auto url = Url::parse("https://user:pass@eu.taverix.com:8443/dash/board?tab=1#top");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->protocol, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pass");
  EXPECT_EQ(url->hostname, "eu.taverix.com");
  EXPECT_EQ(url->port, "8443");
  EXPECT_EQ(url->pathname, "/dash/board");
  EXPECT_EQ(url->search, "tab=1");
  EXPECT_EQ(url->hash, "top");
}

TEST(UrlParse, ResolvesAgainstABase) {
  const auto base = Url::parse("https://taverix.com/a/b?q#f");
  ASSERT_TRUE(base);
  struct Row {
    const char* input;
    const char* href;
  } rows[] = {
      {"c", "https://taverix.com/a/c"},
      {"../c", "https://taverix.com/c"},
      {"/dashboard", "https://taverix.com/dashboard"},
      {"?x", "https://taverix.com/a/b?x"},
      {"#g", "https://taverix.com/a/b?q#g"},
      {"", "https://taverix.com/a/b?q"},
      {"//eu.taverix.com/x", "https://eu.taverix.com/x"},
      {"http://other.example", "http://other.example/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto url = Url::parse(row.input, &*base);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), row.href);
  }
}

TEST(UrlParse, RefusesWhatIsNotAUrl) {
  struct Row {
    const char* input;
    UrlError::Kind kind;
  } rows[] = {
      {"null", UrlError::Kind::invalid},  // an opaque Origin header
      {"", UrlError::Kind::invalid},
      {"/dashboard", UrlError::Kind::invalid},  // relative, no base
      {"https://", UrlError::Kind::invalid},
      {"https://user@", UrlError::Kind::invalid},
      {"https://exa mple.com", UrlError::Kind::invalid},
      {"https://a<b.com", UrlError::Kind::invalid},
      {"https://a%25b.com", UrlError::Kind::invalid},
      {"https://a^b.com", UrlError::Kind::invalid},
      {"https://taverix.com:99999", UrlError::Kind::invalid},
      {"https://taverix.com:44x", UrlError::Kind::invalid},
      {"https://[::1", UrlError::Kind::invalid},
      {"https://[::1::2]", UrlError::Kind::invalid},
      {"https://1.2.3.4.5", UrlError::Kind::invalid},
      {"https://256.0.0.1", UrlError::Kind::invalid},
      {"https://caf\xC3\xA9.com", UrlError::Kind::unsupported},
      {"https://xn--caf-dma.com", UrlError::Kind::unsupported},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto url = Url::parse_detailed(row.input);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error().kind, row.kind);
    EXPECT_FALSE(url.error().message.empty());
    EXPECT_FALSE(Url::parse(row.input));
  }
}

}  // namespace
}  // namespace taverix::access
