#include "shell/semver.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
namespace {

struct ValidCase {
  const char* text;
  Version expected;
};

TEST(SemVer, ParsesValidVersions) {
  const ValidCase cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      // Leading zeros are allowed in build metadata, not in pre-release numbers.
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(*v, c.expected);
  }
}

TEST(SemVer, RefusesInvalidVersions) {
  const char* cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.1.1",
      "1.01.1",
      "1.1.01",
      "1.2.3-0123",
      "1.2.3-0123.0123",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+",
      "1.2.3-alpha..1",
      "1.2.3-alpha_beta",
      "1.2.3+meta+meta",
      "-1.2.3",
      "a.b.c",
      "1.2.3 ",
      " 1.2.3",
      "v1.2.3",
      "1.2.-3",
      // One past the largest unsigned 64-bit number.
      "18446744073709551616.0.0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text).has_value());
  }
}

TEST(SemVer, CoreText) { EXPECT_EQ((Version{0, 1, 0, "rc.1", "b"}).core_text(), "0.1.0"); }

}  // namespace
}  // namespace taverix::shell
