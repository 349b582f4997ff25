#include "shell/labels.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
namespace {

TEST(LabelRegistry, RefusesDuplicateLabels) {
  struct Case {
    const char* name;
    std::pair<const char*, const char*> first, second;
    const char* error;  // nullptr: the second claim succeeds
  };
  const Case cases[] = {
      {"same window and web view",
       {"main", "main"},
       {"main", "main"},
       "a window with label `main` already exists"},
      {"window label taken",
       {"main", "view"},
       {"main", "other"},
       "a window with label `main` already exists"},
      {"web-view label taken",
       {"other", "main"},
       {"main", "main"},
       "a webview with label `main` already exists"},
      {"distinct labels", {"main", "main"}, {"second", "second"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LabelRegistry labels;
    ASSERT_TRUE(labels.claim(c.first.first, c.first.second).has_value());
    auto again = labels.claim(c.second.first, c.second.second);
    if (c.error == nullptr) {
      EXPECT_TRUE(again.has_value());
    } else {
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error(), c.error);
    }
  }
}

TEST(LabelRegistry, ReleasedLabelCanBeUsedAgain) {
  LabelRegistry labels;
  ASSERT_TRUE(labels.claim("main", "main").has_value());
  labels.release("main", "main");
  EXPECT_FALSE(labels.has_window("main"));
  EXPECT_FALSE(labels.has_webview("main"));
  EXPECT_TRUE(labels.claim("main", "main").has_value());
}

TEST(LabelsScript, EscapesLabelsAsJson) {
  const std::string script = labels_script("ma\"in</script>", "main");
  EXPECT_NE(script.find(R"("label":"ma\"in</script>")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("windowLabel":"ma\"in</script>")"), std::string::npos) << script;
}

}  // namespace
}  // namespace taverix::shell
