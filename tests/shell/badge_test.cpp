// What the badge script may ask for: a count, a flag or nothing; anything
// else is refused with the bridge's usual text.

#include "shell/launcher/badge.hpp"

#include <gtest/gtest.h>

namespace taverix::shell::launcher {
namespace {

TEST(ReadBadge, CountsFlagsAndRefusals) {
  using Kind = Badge::Kind;
  struct Case {
    const char* name;
    const char* args;
    std::optional<Badge> badge;  // nullopt: refused with `error`
    const char* error;
  };
  const std::string range = "must be between 0 and 9007199254740991";
  const Case cases[] = {
      {"a count", R"({"count":5})", Badge{Kind::count, 5}, ""},
      {"the largest count", R"({"count":9007199254740991})", Badge{Kind::count, max_badge_count},
       ""},
      {"zero clears", R"({"count":0})", Badge{}, ""},
      {"null is a flag", R"({"count":null})", Badge{Kind::flag, 0}, ""},
      {"missing", R"({})", std::nullopt, "missing"},
      {"negative", R"({"count":-1})", std::nullopt, range.c_str()},
      {"past 2^53 - 1", R"({"count":9007199254740992})", std::nullopt, range.c_str()},
      {"past 64 bits", R"({"count":18446744073709551615})", std::nullopt, range.c_str()},
      {"a fraction", R"({"count":1.5})", std::nullopt, "expected an integer or null"},
      {"a string", R"({"count":"3"})", std::nullopt, "expected an integer or null"},
      {"a boolean", R"({"count":true})", std::nullopt, "expected an integer or null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto badge = read_badge(nlohmann::json::parse(c.args));
    if (c.badge) {
      ASSERT_TRUE(badge.has_value()) << badge.error().message;
      EXPECT_EQ(*badge, *c.badge);
    } else {
      ASSERT_FALSE(badge.has_value());
      EXPECT_EQ(badge.error().message,
                "invalid args `count` for command `shell:badge`: " + std::string(c.error));
    }
  }
}

}  // namespace
}  // namespace taverix::shell::launcher
