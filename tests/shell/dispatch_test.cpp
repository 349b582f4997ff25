// The bridge's native side end to end, without a web view: method and origin
// checks, the access grant, body parsing and the hand-over to modules.

#include "shell/bridge/dispatch.hpp"

#include <gtest/gtest.h>

#include "shell/context.hpp"
#include "shell/modules/app.hpp"

namespace taverix::shell {
namespace {

// Records what reached it, so a test can tell that a refused call ran nothing.
class RecordingModule final : public Plugin {
 public:
  explicit RecordingModule(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  CommandResult handle(const Invocation& call) override {
    calls.emplace_back(call.command);
    last_grants = call.grants.size();
    last_args = call.args;
    return std::unexpected(CommandError::not_found(call.command));
  }
  std::vector<std::string> calls;
  std::size_t last_grants = 0;
  nlohmann::json last_args;

 private:
  std::string name_;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tables = access::build_tables(access::app_grant("taverix.com"));
    ASSERT_TRUE(tables.has_value()) << tables.error();
    context.access = std::move(*tables);
    context.identity.identifier = "com.taverix.desktop";
    context.package.name = "Taverix";
    context.package.version = Version{0, 1, 0, "", ""};
    dispatcher = std::make_unique<Dispatcher>(context.access,
                                              std::vector<std::string>{"taverix", "taverix-ipc"});
    dispatcher->add_module(notification);
    dispatcher->add_module(app);
    // "event" is left unregistered on purpose.
    dispatcher->add_shell_call("badge", [this](const nlohmann::json&, std::string_view window) {
      shell_calls.emplace_back(window);
      return CommandResult(nullptr);
    });
  }

  Reply call(std::string_view command, std::string_view origin, std::string_view body = "{}",
             std::string_view window = "main", std::string_view method = "POST") {
    const std::string origin_text(origin);
    auto authorized = dispatcher->authorize(method, &origin_text, command, window, window);
    if (!authorized) return authorized.error();
    return *dispatcher->dispatch(*authorized, body);
  }

  Context context;
  RecordingModule notification{"notification"};
  AppModule app{context};
  std::unique_ptr<Dispatcher> dispatcher;
  std::vector<std::string> shell_calls;  // the windows of the shell calls that ran
};

TEST_F(DispatchTest, AnswersAllowedCallsAndRefusesTheRest) {
  struct Case {
    const char* name;
    const char* command;
    const char* origin;
    const char* window;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"app name", "plugin:app|name", "https://taverix.com", "main", 200, R"("Taverix")"},
      {"app version", "plugin:app|version", "https://eu.taverix.com", "main", 200, R"("0.1.0")"},
      {"identifier", "plugin:app|identifier", "https://a.b.c.taverix.com", "main", 200,
       R"("com.taverix.desktop")"},
      {"shell version", "plugin:app|shell_version", "https://taverix.com", "main", 200,
       R"("0.1.0")"},
      {"own origin", "plugin:app|name", "taverix://localhost", "main", 200, R"("Taverix")"},
      {"plain http", "plugin:app|name", "http://taverix.com", "main", 403,
       "Command plugin:app|name not allowed by ACL"},
      {"look-alike", "plugin:app|name", "https://evil-taverix.com", "main", 403,
       "Command plugin:app|name not allowed by ACL"},
      {"other port", "plugin:app|name", "https://taverix.com:8443", "main", 403,
       "Command plugin:app|name not allowed by ACL"},
      {"opaque origin", "plugin:app|name", "null", "main", 403,
       "Command plugin:app|name not allowed by ACL"},
      {"other window", "plugin:app|name", "https://taverix.com", "Main", 403,
       "Command plugin:app|name not allowed by ACL"},
      {"not granted", "plugin:window|close", "https://taverix.com", "main", 403,
       "Command plugin:window|close not allowed by ACL"},
      {"misspelt", "plugin:app|nmae", "https://taverix.com", "main", 403,
       "Command plugin:app|nmae not allowed by ACL"},
      {"no prefix, remote", "name", "https://taverix.com", "main", 403,
       "Command name not allowed by ACL"},
      {"no prefix, local", "name", "taverix://localhost", "main", 404, "Command name not found"},
      {"granted, unanswered", "plugin:notification|cancel", "https://taverix.com", "main", 400,
       "Command cancel not found"},
      {"granted, module missing", "plugin:event|emit", "https://taverix.com", "main", 404,
       "plugin event not found"},
      // The shell's own calls (the badge) are no commands of the grant, but
      // take its origin check whole: what it admits in the window runs,
      // nothing else reaches the handler.
      {"shell call", "shell:badge", "https://taverix.com", "main", 200, "null"},
      {"shell call, subdomain", "shell:badge", "https://eu.taverix.com", "main", 200, "null"},
      {"shell call, own origin", "shell:badge", "taverix://localhost", "main", 200, "null"},
      {"shell call, look-alike", "shell:badge", "https://evil-taverix.com", "main", 403,
       "Command shell:badge not allowed by ACL"},
      {"shell call, plain http", "shell:badge", "http://taverix.com", "main", 403,
       "Command shell:badge not allowed by ACL"},
      {"shell call, opaque origin", "shell:badge", "null", "main", 403,
       "Command shell:badge not allowed by ACL"},
      {"shell call, other window", "shell:badge", "https://taverix.com", "other", 403,
       "Command shell:badge not allowed by ACL"},
      {"unknown shell call", "shell:bagde", "https://taverix.com", "main", 403,
       "Command shell:bagde not allowed by ACL"},
      {"unknown shell call, local", "shell:bagde", "taverix://localhost", "main", 404,
       "Command shell:bagde not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = call(c.command, c.origin, "{}", c.window);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(shell_calls, (std::vector<std::string>{"main", "main", "main"}));
}

// A shell call runs only for the origin of the document the main frame
// shows: a frame of another origin, even one the grant admits, is refused.
TEST_F(DispatchTest, ShellCallsComeFromTheMainFramesOrigin) {
  struct Case {
    const char* name;
    const char* main_document;
    const char* origin;
    int status;
  };
  const Case cases[] = {
      {"the main frame", "https://taverix.com/dashboard?x=1#y", "https://taverix.com", 200},
      {"own content", "taverix://localhost/index.html", "taverix://localhost", 200},
      {"a subdomain's frame", "https://taverix.com/dashboard", "https://eu.taverix.com", 403},
      {"a frame in own content", "taverix://localhost/index.html", "https://taverix.com", 403},
      {"another port", "https://taverix.com:8443/dashboard", "https://taverix.com", 403},
      {"no document yet", "", "https://taverix.com", 403},
      {"an opaque frame", "https://taverix.com/dashboard", "null", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string origin = c.origin;
    auto authorized =
        dispatcher->authorize("POST", &origin, "shell:badge", "main", "main", c.main_document);
    EXPECT_EQ(authorized ? 200 : authorized.error().status, c.status);
  }
}

TEST_F(DispatchTest, RefusesMalformedRequestsBeforeAnythingRuns) {
  struct Case {
    const char* name;
    const char* method;
    bool with_origin;
    std::string body;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"GET", "GET", true, "{}", 405, "bridge calls must use POST, not GET"},
      {"OPTIONS", "OPTIONS", true, "{}", 405, "bridge calls must use POST, not OPTIONS"},
      {"no Origin", "POST", false, "{}", 403, "bridge call without an Origin header"},
      {"not JSON", "POST", true, "{options:", 400, "bridge call body is not valid JSON"},
      {"empty body", "POST", true, "", 400, "bridge call body is not valid JSON"},
      {"array", "POST", true, "[1]", 400, "bridge call body must be a JSON object"},
      {"string", "POST", true, R"("x")", 400, "bridge call body must be a JSON object"},
      {"invalid UTF-8", "POST", true, "{\"a\":\"\xff\"}", 400,
       "bridge call body is not valid JSON"},
      {"oversized", "POST", true,
       "{\"a\":\"" + std::string(Dispatcher::max_body_bytes, 'x') + "\"}", 413,
       "bridge call body is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string origin = "https://taverix.com";
    auto authorized = dispatcher->authorize(c.method, c.with_origin ? &origin : nullptr,
                                            "plugin:notification|notify", "main", "main");
    const Reply reply =
        authorized ? *dispatcher->dispatch(*authorized, c.body) : authorized.error();
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.text);
  }
  EXPECT_TRUE(notification.calls.empty());
}

TEST_F(DispatchTest, HandsTheArgumentsAndGrantsToTheModule) {
  // "echo" is not a granted notification command: resolve refuses it.
  EXPECT_EQ(call("plugin:notification|echo", "https://taverix.com").status, 403);
  EXPECT_TRUE(notification.calls.empty());

  const Reply reply =
      call("plugin:notification|notify", "https://taverix.com", R"({"options":{"title":"Hi"}})");
  EXPECT_EQ(reply.body, "Command notify not found");
  ASSERT_EQ(notification.calls.size(), 1u);
  EXPECT_EQ(notification.calls[0], "notify");
  EXPECT_EQ(notification.last_grants, 1u);  // the service-origin entry
}

TEST_F(DispatchTest, HalfASurrogatePairDoesNotLoseTheCall) {
  // Text cut in the middle of an emoji, as JSON.stringify writes it.
  call("plugin:notification|notify", "https://taverix.com",
       R"({"options":{"title":"cut \ud83d","body":"\udd14 cut","pair":"\ud83d\ude00",)"
       R"("high-high":"\ud83d\ud83d","escaped":"\\ud83d","quote":"\"\ud83d"}})");
  ASSERT_EQ(notification.calls.size(), 1u);
  const auto& options = notification.last_args.at("options");
  EXPECT_EQ(options.at("title"), "cut \uFFFD");
  EXPECT_EQ(options.at("body"), "\uFFFD cut");
  EXPECT_EQ(options.at("pair"), "\U0001F600");
  EXPECT_EQ(options.at("high-high"), "\uFFFD\uFFFD");
  EXPECT_EQ(options.at("escaped"), "\\ud83d");  // a backslash and text, not an escape
  EXPECT_EQ(options.at("quote"), "\"\uFFFD");
}

TEST_F(DispatchTest, AppListenersCheckTheirArguments) {
  const char* origin = "https://taverix.com";
  EXPECT_EQ(call("plugin:app|register_listener", origin, R"({"event":"e","handler":7})").status,
            200);
  EXPECT_EQ(call("plugin:app|remove_listener", origin, R"({"event":"e","handler":7})").status, 200);
  const Reply wrong = call("plugin:app|register_listener", origin, R"({"event":1,"handler":7})");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body,
            "invalid args `event` for command `register_listener`: expected a string, got number");
  const Reply missing = call("plugin:app|register_listener", origin, R"({"event":"e"})");
  EXPECT_EQ(missing.body,
            "invalid args `handler` for command `register_listener`: missing required key");
  // Unlike the other modules', null here is a value of the wrong type.
  EXPECT_EQ(call("plugin:app|register_listener", origin, R"({"event":null,"handler":7})").body,
            "invalid args `event` for command `register_listener`: expected a string, got null");
  EXPECT_EQ(call("plugin:app|remove_listener", origin, R"({"event":"e","handler":null})").body,
            "invalid args `handler` for command `remove_listener`: expected an integer, got null");
}

}  // namespace
}  // namespace taverix::shell
