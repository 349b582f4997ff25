// The notification module's commands and its checks of the notify options,
// without a bus: every call here is answered or refused before anything
// would reach the notification worker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "notification/notification.hpp"
#include "notification/service.hpp"
#include "shell/context.hpp"

namespace taverix::notification {
namespace {

using nlohmann::json;

// Returned by value, so a test can alter its own copy without touching the others. Only the
// identity is filled in; the rest of the context keeps its defaults.
shell::Context app_context() {
  shell::Context context;
  context.identity = {"Taverix", "0.1.0", "com.taverix.desktop", std::nullopt};
  return context;
}

// Hands the command straight to the plugin's handle(), with no dispatcher in between, so the tests
// below see the module's own result or error. The caller is given as "main" in both places for
// every call.
shell::CommandResult call(shell::Plugin& plugin, std::string_view command, const json& args) {
  const shell::Invocation invocation{command, args, "main", "main", {}};
  return plugin.handle(invocation);
}

// There is no setup() here: the name and the page scripts have to be available from a plugin that
// has only been made.
TEST(NotificationModule, IsNamedAndCarriesItsScripts) {
  const auto plugin = make_plugin();
  EXPECT_EQ(plugin->name(), "notification");
  const auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The command name inside the script has to match the one the module answers; this pins the
  // script's side of that pair, and the command table below pins the other.
  EXPECT_NE(scripts[0].find("plugin:notification|is_permission_granted"), std::string::npos);
  EXPECT_NE(page_library().find("sendNotification"), std::string_view::npos);
}

TEST(NotificationModule, SetupNeedsTheIdentity) {
  Service service;
  auto context = app_context();
  EXPECT_TRUE(service.setup(context).has_value());
  context.identity.identifier.clear();
  // A fresh Service takes the second context, so the earlier successful setup cannot affect the
  // outcome. The two contexts differ only in the emptied identifier, which therefore has to be the
  // cause of the failure.
  EXPECT_FALSE(Service().setup(context).has_value());
}

TEST(NotificationModule, AnswersItsCommandsAndRefusesTheRest) {
  // An empty `error` marks a row that must succeed, and only then is `result` compared; the
  // nullptr in the refused rows is never looked at. A row therefore cannot expect a failure with
  // an empty message.
  struct Row {
    std::string_view command;
    json args;
    json result;        // when the call succeeds
    std::string error;  // when it fails
  };
  // The refused name is quoted back unchanged, without trimming: "notify " with its trailing space
  // gives two spaces before "not found", and so does the empty name.
  const std::vector<Row> rows{
      {"is_permission_granted", json::object(), true, ""},
      {"is_permission_granted", {{"ignored", 1}}, true, ""},
      {"request_permission", json::object(), "granted", ""},
      // Granted to pages but not offered on this desktop.
      {"batch", json::object(), nullptr, "Command batch not found"},
      {"cancel", json::object(), nullptr, "Command cancel not found"},
      {"check_permissions", json::object(), nullptr, "Command check_permissions not found"},
      {"create_channel", json::object(), nullptr, "Command create_channel not found"},
      {"delete_channel", json::object(), nullptr, "Command delete_channel not found"},
      {"get_active", json::object(), nullptr, "Command get_active not found"},
      {"get_pending", json::object(), nullptr, "Command get_pending not found"},
      {"list_channels", json::object(), nullptr, "Command list_channels not found"},
      {"permission_state", json::object(), nullptr, "Command permission_state not found"},
      {"register_action_types", json::object(), nullptr, "Command register_action_types not found"},
      {"register_listener", json::object(), nullptr, "Command register_listener not found"},
      {"remove_active", json::object(), nullptr, "Command remove_active not found"},
      {"show", json::object(), nullptr, "Command show not found"},
      // Names are matched exactly.
      {"Notify", json::object(), nullptr, "Command Notify not found"},
      {"notify ", json::object(), nullptr, "Command notify  not found"},
      {"", json::object(), nullptr, "Command  not found"},
  };
  // One service answers all rows in turn, so a refused command must not disturb the ones after it.
  Service service;
  ASSERT_TRUE(service.setup(app_context()).has_value());
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command));
    const auto result = call(service, row.command, row.args);
    if (row.error.empty()) {
      // An ASSERT, not an EXPECT: the next line dereferences the result, which is only valid when
      // it holds a value. A failure here also ends the test, so later rows are not tried.
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, row.result);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, row.error);
    }
  }
}

TEST(NotificationModule, NotifyBeforeSetupIsAnError) {
  Service service;
  // The options are well formed, so the missing setup is the only thing left to refuse. The
  // message has no "invalid args" prefix, which tells this error from a bad option.
  const auto result = call(service, "notify", {{"options", {{"title", "x"}}}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "the notification service is not set up");
}

// Every row is refused with the invalid-arguments error of the "options"
// argument; none of them may reach the worker (this test has no bus).
TEST(NotificationModule, NotifyRefusesOptionsOfTheWrongShape) {
  // Each row stores only what follows this prefix. For {"body": 5} the whole message is the prefix
  // and then "field `body`: expected a string, got a number (5)".
  const std::string prefix = "invalid args `options` for command `notify`: ";
  struct Row {
    std::string_view name;
    json args;
    std::string detail;
  };
  // The first rows fail on the value of `options` itself, the later ones on a single field, which
  // the message then names. Numbers and booleans are shown with their value, other types by type
  // alone; a wrong element in `inboxLines` is reported as the array that holds it. The two large
  // ids lie one step outside the signed 32-bit range, -2147483648 to 2147483647.
  const std::vector<Row> rows{
      {"no options", json::object(), "a value is required"},
      {"null options", {{"options", nullptr}}, "expected an object, got null"},
      {"text options", {{"options", "Hi"}}, "expected an object, got a string"},
      {"array options", {{"options", json::array({"Hi"})}}, "expected an object, got an array"},
      {"body a number",
       {{"options", {{"body", 5}}}},
       "field `body`: expected a string, got a number (5)"},
      {"title a number",
       {{"options", {{"title", 42}}}},
       "field `title`: expected a string, got a number (42)"},
      {"title an object",
       {{"options", {{"title", json::object()}}}},
       "field `title`: expected a string, got an object"},
      {"body false",
       {{"options", {{"body", false}}}},
       "field `body`: expected a string, got a boolean (false)"},
      {"silent a string",
       {{"options", {{"silent", "yes"}}}},
       "field `silent`: expected a boolean, got a string"},
      {"tag a number",
       {{"options", {{"tag", 1}}}},
       "field `tag`: expected a string, got a number (1)"},
      {"group an array",
       {{"options", {{"group", json::array()}}}},
       "field `group`: expected a string, got an array"},
      {"id a fraction",
       {{"options", {{"id", 1.5}}}},
       "field `id`: expected a 32-bit integer, got a number (1.5)"},
      {"id past 32 bits",
       {{"options", {{"id", 2147483648LL}}}},
       "field `id`: expected a 32-bit integer, got a number (2147483648)"},
      {"id below 32 bits",
       {{"options", {{"id", -2147483649LL}}}},
       "field `id`: expected a 32-bit integer, got a number (-2147483649)"},
      {"inboxLines with a number",
       {{"options", {{"inboxLines", json::array({"a", 1})}}}},
       "field `inboxLines`: expected an array of strings, got an array"},
      {"extra an array",
       {{"options", {{"extra", json::array()}}}},
       "field `extra`: expected an object, got an array"},
      {"attachments an object",
       {{"options", {{"attachments", json::object()}}}},
       "field `attachments`: expected an array, got an object"},
      // A good title does not save a bad field behind it.
      {"bad field after good ones",
       {{"options", {{"title", "Hi"}, {"body", "x"}, {"ongoing", 1}}}},
       "field `ongoing`: expected a boolean, got a number (1)"},
  };
  Service service;
  // Has to succeed before the loop, so that a refusal below comes from the option checks and not
  // from the missing setup tested above.
  ASSERT_TRUE(service.setup(app_context()).has_value());
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const auto result = call(service, "notify", row.args);
    ASSERT_FALSE(result.has_value());
    // Compares the whole text, so a change of wording in the option checks has to be made in these
    // rows too.
    EXPECT_EQ(result.error().message, prefix + row.detail);
  }
}

}  // namespace
}  // namespace taverix::notification
