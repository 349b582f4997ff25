// Routing of events to listeners: names, targets, order and listeners that
// end with their document.

#include <gtest/gtest.h>

#include "shell/events/hub.hpp"

namespace taverix::shell {
namespace {

TEST(EventHub, EventNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"ready", true},
      {"window:resized", true},
      {"a/b-c_d:9", true},
      {"UPPER", true},
      {"", false},
      {"two words", false},
      {"dots.not.allowed", false},
      {"emoji😀", false},
      {"new\nline", false},
      {"star*", false},
      {"quote'", false},
  };
  // check_name returns a value when it objects to the name, so a valid name is one without a
  // value.
  for (const Case& c : cases)
    EXPECT_EQ(!EventHub::check_name(c.name).has_value(), c.valid) << c.name;
}

struct Delivery {
  std::string webview;
  std::int64_t handler;
  nlohmann::json event;
};

class Hub : public ::testing::Test {
 protected:
  std::vector<Delivery> delivered;
  // Stands in for the web view and records each delivery. delivered is declared first because the
  // hub's callback writes to it.
  EventHub hub{[this](const std::string& webview, std::int64_t handler, const nlohmann::json& e) {
    delivered.push_back({webview, handler, e});
  }};
};

TEST_F(Hub, EmitReachesEveryListenerInOrderEmitToOnlyItsTarget) {
  const auto a = hub.listen("saved", "main", "main", 10);
  const auto b = hub.listen("saved", "side", "side", 20);
  hub.listen("other", "main", "main", 30);
  EXPECT_NE(a, b);

  // The listener for "other" is skipped, which leaves two. Each gets an event object with its own
  // id beside the shared payload.
  hub.emit("saved", {{"n", 1}});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].webview, "main");
  EXPECT_EQ(delivered[0].handler, 10);
  EXPECT_EQ(delivered[0].event,
            (nlohmann::json{{"event", "saved"}, {"id", a}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(delivered[1].handler, 20);

  delivered.clear();
  hub.emit_to("side", "saved", nullptr);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].handler, 20);
  EXPECT_TRUE(hub.has_listeners("saved", "side"));
  EXPECT_FALSE(hub.has_listeners("saved", "nobody"));
}

// An id alone is not enough: web view and event name must match too, so one page cannot end
// another's listener by guessing numbers.
TEST_F(Hub, UnlistenTakesOnlyTheCallersOwnListener) {
  const auto id = hub.listen("saved", "main", "main", 1);
  EXPECT_FALSE(hub.unlisten("side", "saved", id));  // another web view's
  EXPECT_FALSE(hub.unlisten("main", "other", id));  // the wrong event
  EXPECT_TRUE(hub.unlisten("main", "saved", id));
  EXPECT_FALSE(hub.unlisten("main", "saved", id));  // already gone
  hub.emit("saved", nullptr);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(Hub, ListenersEndWithTheirDocumentAndIdsAreNotReused) {
  const auto first = hub.listen("saved", "main", "main", 1);
  // Target and web view differ here on purpose. The listener survives drop_document("main")
  // although its target is main, so dropping goes by the web view that listens.
  hub.listen("saved", "main", "side", 1);
  hub.drop_document("main");
  EXPECT_EQ(hub.size(), 1u);
  hub.emit("saved", nullptr);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].webview, "side");
  // The first listener is gone, yet its id is not given out again, so a late unlisten with the old
  // id cannot hit a newer listener.
  EXPECT_GT(hub.listen("saved", "main", "main", 1), first);
}

}  // namespace
}  // namespace taverix::shell
