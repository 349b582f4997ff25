#include "access/command_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taverix::access {
namespace {

TEST(CommandList, ReadsModulesCommandsAndStatesSkippingCommentsAndBlankLines) {
  const auto listed = parse_command_list(
      "# module command state\n"
      "\n"
      "core:window  inner_size   answers\n"
      "core:window\tis_visible\tanswers  \n"
      "notification show         not found\n"
      "notification notify answers");
  ASSERT_TRUE(listed) << listed.error();
  const std::vector<ListedCommand> expected = {
      {"window", true, "inner_size", true},
      {"window", true, "is_visible", true},
      {"notification", false, "show", false},
      {"notification", false, "notify", true},
  };
  EXPECT_EQ(*listed, expected);
}

TEST(CommandList, RefusesAMalformedListNamingTheLine) {
  const struct {
    const char* what;
    const char* text;
    const char* error;
  } cases[] = {
      {"no state", "core:app name\n", "command list line 1: the state is"},
      {"an unknown state", "core:app name found\n", "command list line 1: the state is"},
      {"a name with capitals", "\ncore:app Name answers\n", "command list line 2: not a command"},
      {"an empty module", "core: name answers\n", "command list line 1: not a module"},
      {"a command listed twice", "core:app name answers\ncore:app name not found\n",
       "command list line 2: app|name is listed twice"},
      {"a module core and not", "core:app name answers\napp version answers\n",
       "command list line 2: module app is listed both"},
      {"a module's lines apart",
       "core:app name answers\ncore:path join answers\ncore:app version answers\n",
       "command list line 3: module app's commands must be"},
  };
  for (const auto& c : cases) {
    const auto listed = parse_command_list(c.text);
    ASSERT_FALSE(listed) << c.what;
    EXPECT_TRUE(listed.error().starts_with(c.error)) << c.what << ": " << listed.error();
  }
}

TEST(CommandList, TheAppsOwnListReads) {
  const auto listed = parse_command_list(command_list_text());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_FALSE(listed->empty());
}

}  // namespace
}  // namespace taverix::access
