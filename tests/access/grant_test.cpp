#include "access/grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace taverix::access {
namespace {

// The granted commands, as the grant is specified: module -> commands.
const std::vector<std::pair<std::string, std::vector<std::string>>> kExpectedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

class AppGrant : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = build_tables(app_grant("taverix.com"));
    ASSERT_TRUE(built) << built.error();
    tables_ = new AccessTables(std::move(*built));
  }
  static void TearDownTestSuite() {
    delete tables_;
    tables_ = nullptr;
  }

  static CallOrigin remote(std::string_view origin) {
    auto url = Url::parse(origin);
    // What the bridge does with an Origin it cannot parse ("null"): a remote
    // origin that no pattern accepts.
    return CallOrigin::remote(url ? std::move(*url) : Url{});
  }

  static AccessTables* tables_;
};
AccessTables* AppGrant::tables_ = nullptr;

TEST_F(AppGrant, TableHoldsExactlyTheGrantedCommandsWithThreeEntriesEach) {
  std::vector<std::string> expected;
  for (const auto& [module, commands] : kExpectedCommands)
    for (const auto& command : commands) expected.push_back("plugin:" + module + "|" + command);
  std::ranges::sort(expected);
  ASSERT_EQ(expected.size(), 108u);

  std::vector<std::string> identifiers;
  for (const auto& [identifier, entries] : tables_->granted) identifiers.push_back(identifier);
  EXPECT_EQ(identifiers, expected);  // also checks the order: sorted
  EXPECT_TRUE(tables_->denied.empty());

  for (const auto& [identifier, entries] : tables_->granted) {
    SCOPED_TRACE(identifier);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].remote.has_value());
    ASSERT_TRUE(entries[1].remote.has_value());
    EXPECT_EQ(entries[1].remote->text(), "https://taverix.com");
    ASSERT_TRUE(entries[2].remote.has_value());
    EXPECT_EQ(entries[2].remote->text(), "https://*.taverix.com");
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webviews.empty());
    }
  }
}

// Which entry lets "plugin:notification|notify" through, by origin.
TEST_F(AppGrant, ResolvesOriginsComponentByComponent) {
  constexpr int refused = -1;
  struct Row {
    const char* origin;
    int entry;  // index of the one matching entry, or refused
  } rows[] = {
      {"https://taverix.com", 1},
      {"https://taverix.com/dashboard?tab=1#top", 1},  // path, query, fragment never count
      {"https://TAVERIX.COM", 1},                      // hosts are case-folded
      {"https://taverix.com:443", 1},                  // the default port written out
      {"https://user:secret@taverix.com", 1},
      {"https://eu.taverix.com", 2},
      {"https://a.b.c.taverix.com", 2},
      {"https://Eu.Taverix.Com/x?y#z", 2},
      {"https://eu.taverix.com:443", 2},
      {"http://taverix.com", refused},
      {"http://eu.taverix.com", refused},
      {"wss://taverix.com", refused},
      {"https://taverix.com:8443", refused},
      {"https://eu.taverix.com:8443", refused},
      {"https://evil-taverix.com", refused},  // no dot before the main domain
      {"https://eviltaverix.com", refused},
      {"https://taverix.com.evil.example", refused},  // the main domain as a prefix
      {"https://eu.taverix.com.evil.example", refused},
      {"https://evil.example/taverix.com", refused},
      {"https://evil.example?https://taverix.com", refused},
      {"https://taverix.com@evil.example", refused},  // user info, not the host
      {"https://taverix.co", refused},
      {"https://taverix.com.", refused},
      {"null", refused},
      {"", refused},
  };
  const auto row_of_notify =
      std::ranges::find(tables_->granted, std::string("plugin:notification|notify"),
                        [](const auto& r) { return r.first; });
  ASSERT_NE(row_of_notify, tables_->granted.end());
  const auto& entries = row_of_notify->second;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin);
    const auto matched =
        resolve(*tables_, "plugin:notification|notify", "main", "main", remote(row.origin));
    if (row.entry == refused) {
      EXPECT_TRUE(matched.empty());
      continue;
    }
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched[0], &entries[static_cast<std::size_t>(row.entry)]);
  }
}

TEST_F(AppGrant, LocalContentGetsTheSameCommandsThroughTheLocalEntry) {
  for (const auto& [identifier, entries] : tables_->granted) {
    const auto matched = resolve(*tables_, identifier, "main", "main", CallOrigin::local_content());
    ASSERT_EQ(matched.size(), 1u) << identifier;
    EXPECT_EQ(matched[0], &entries[0]);
  }
}

TEST_F(AppGrant, OnlyTheWindowLabelledMainIsGranted) {
  struct Row {
    const char* window;
    const char* webview;
    bool allowed;
  } rows[] = {
      {"main", "main", true},   {"main", "other", true},  // the window pattern suffices
      {"Main", "main", false},  {"main2", "main", false}, {"", "main", false},
      {"other", "main", false},  // no web-view patterns: the web view's label never helps
      {"*", "*", false},
  };
  for (const auto& row : rows) {
    for (const auto& origin : {remote("https://taverix.com"), CallOrigin::local_content()}) {
      SCOPED_TRACE(std::string(row.window) + " / " + row.webview);
      const auto matched =
          resolve(*tables_, "plugin:notification|notify", row.window, row.webview, origin);
      EXPECT_EQ(!matched.empty(), row.allowed);
    }
  }
}

// The origin check alone (which pages may ask for a device): the grant's
// three kinds of origin in the main window, nothing else.
TEST_F(AppGrant, AdmitsTheGrantedOriginsInTheMainWindowOnly) {
  struct Row {
    const char* origin;  // nullptr: the app's own content
    const char* window;
    bool admitted;
  } rows[] = {
      {nullptr, "main", true},
      {"https://taverix.com/dashboard", "main", true},
      {"https://a.b.taverix.com/x", "main", true},
      {"https://taverix.com:443", "main", true},
      {"https://taverix.com:8443", "main", false},
      {"http://taverix.com", "main", false},
      {"https://evil-taverix.com", "main", false},
      {"https://taverix.com.evil.example", "main", false},
      {"null", "main", false},
      {"https://taverix.com", "other", false},
      {nullptr, "other", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.origin ? row.origin : "local") + " in " + row.window);
    const auto origin = row.origin ? remote(row.origin) : CallOrigin::local_content();
    EXPECT_EQ(admits(*tables_, row.window, row.window, origin), row.admitted);
  }
  EXPECT_FALSE(admits(AccessTables{}, "main", "main", remote("https://taverix.com")));
}

TEST_F(AppGrant, CommandsOutsideTheGrantAreRefused) {
  const auto service = remote("https://taverix.com");
  for (const char* identifier : {
           "plugin:window|close",
           "plugin:window|set_title",
           "plugin:webview|create_webview",
           "plugin:app|app_hide",
           "plugin:notification|notfy",    // misspelt
           "plugin:notification|notify ",  // matched exactly
           "plugin:Notification|notify",
           "plugin:notification",
           "plugin:|notify",
           "notify",  // not a module command
           "",
       }) {
    SCOPED_TRACE(identifier);
    EXPECT_TRUE(governs(identifier, service));
    EXPECT_TRUE(resolve(*tables_, identifier, "main", "main", service).empty());
  }
  // Granted, though the notification service does not answer it here.
  EXPECT_FALSE(resolve(*tables_, "plugin:notification|cancel", "main", "main", service).empty());
}

TEST_F(AppGrant, HostileOriginHeadersAreRefusedWithoutHarm) {
  const std::string long_label(1 << 16, 'a');
  const std::string many_labels = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "a.";
    return s;
  }();
  struct Row {
    std::string origin;
    bool allowed;
  } rows[] = {
      {"https://taverix.com%2eevil.example", false},  // decodes to taverix.com.evil.example
      {"https://taverix.com%00.evil.example", false},
      {std::string("https://taverix.com\0.evil.example", 33), false},
      {"https://\xFF\xFE.taverix.com", false},  // malformed UTF-8
      {"https://taverix.com\xC0", false},
      {"https://" + long_label + ".example", false},
      {"https://" + long_label + "taverix.com", false},
      {"https://" + many_labels + "taverix.com", true},  // deep, but a subdomain
      {"https://eu%2Etaverix.com", true},                // the same host, percent-encoded
      {"https://[::1]", false},
      {"https://127.0.0.1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin.substr(0, 60));
    const auto matched =
        resolve(*tables_, "plugin:notification|notify", "main", "main", remote(row.origin));
    EXPECT_EQ(!matched.empty(), row.allowed);
  }
  // Identifiers are compared byte for byte, whatever they hold.
  const auto service = remote("https://taverix.com");
  for (const std::string& identifier :
       {std::string("plugin:notification|notify\0", 27), std::string("\xFF\xFE"),
        std::string(1 << 16, 'p'), std::string("plugin:notification|notify").append(1000, '|')})
    EXPECT_TRUE(resolve(*tables_, identifier, "main", "main", service).empty());
}

TEST(Governs, ModuleCommandsAlwaysAndAppCommandsFromRemoteOrigins) {
  const auto local = CallOrigin::local_content();
  const auto remote = CallOrigin::remote(*Url::parse("https://taverix.com"));
  EXPECT_TRUE(governs("plugin:notification|notify", local));
  EXPECT_TRUE(governs("plugin:notification|notify", remote));
  EXPECT_FALSE(governs("my_command", local));
  EXPECT_TRUE(governs("my_command", remote));
  EXPECT_FALSE(governs("plugin", local));
}

TEST(ParseModuleCommand, SplitsAtTheFirstBar) {
  struct Row {
    const char* identifier;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } rows[] = {
      {"plugin:notification|notify", {{"notification", "notify"}}},
      {"plugin:notification", {{"notification", ""}}},
      {"plugin:a|b|c", {{"a", "b|c"}}},
      {"plugin:", {{"", ""}}},
      {"notify", std::nullopt},
      {"Plugin:a|b", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identifier);
    const auto parsed = parse_module_command(row.identifier);
    ASSERT_EQ(parsed.has_value(), row.parts.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->module, row.parts->first);
    EXPECT_EQ(parsed->command, row.parts->second);
  }
}

TEST(NotAllowedMessage, NamesTheIdentifierAsSent) {
  EXPECT_EQ(not_allowed_message("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(not_allowed_message("plugin:x|\"<y>"), "Command plugin:x|\"<y> not allowed by ACL");
}

TEST(BuildTables, RefusesUnknownPermissionsAndPatternsOutsideTheSupportedFeatures) {
  struct Row {
    std::vector<std::string> remote;
    std::vector<std::string> permissions;
    const char* mentions;
  } rows[] = {
      {{"https://taverix.com"}, {"core:default", "fs:default"}, "fs:default"},
      {{"https://taverix.com"}, {"core:notification:default"}, "core:notification:default"},
      {{"https://:tenant.taverix.com"}, {"core:default"}, "named groups"},
      {{"https://taverix.com/(dash|board)"}, {"core:default"}, "regexp groups"},
      {{"https://taverix.com/*?"}, {"core:default"}, "modifiers"},
      {{"https://{www.}?taverix.com"}, {"core:default"}, "groups"},
      {{"https://taverix.com:99999"}, {"core:default"}, "port"},
      {{"https://exa mple.com"}, {"core:default"}, "host"},
      {{"taverix.com"}, {"core:default"}, "scheme"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mentions);
    Grant grant = app_grant("taverix.com");
    grant.remote_urls = row.remote;
    grant.permissions = row.permissions;
    const auto built = build_tables(grant);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find(row.mentions), std::string::npos) << built.error();
  }
}

TEST(Resolve, DeniedEntriesWinAndManyMatchesAreAllKept) {
  Grant grant = app_grant("taverix.com");
  grant.permissions = {"core:event:default"};
  // Five remote patterns that all accept the service origin, past the
  // inline capacity of the result.
  grant.remote_urls = {"https://taverix.com", "https://*", "https://taverix.*", "*://taverix.com",
                       "https://taverix.com/*"};
  auto tables = build_tables(grant);
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_EQ(tables->granted.size(), 4u);
  const auto origin = CallOrigin::remote(*Url::parse("https://taverix.com"));
  const auto& entries = tables->granted[0].second;

  const auto matched = resolve(*tables, tables->granted[0].first, "main", "main", origin);
  ASSERT_EQ(matched.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(matched[i], &entries[i + 1]);
  const std::vector<const GrantEntry*> kept = matched;
  EXPECT_EQ(kept.size(), 5u);

  tables->denied.emplace_back(tables->granted[0].first,
                              std::vector<GrantEntry>{GrantEntry{std::nullopt, {"main"}, {}}});
  EXPECT_FALSE(resolve(*tables, tables->granted[0].first, "main", "main", origin).empty())
      << "a local deny entry does not refuse a remote origin";
  EXPECT_TRUE(
      resolve(*tables, tables->granted[0].first, "main", "main", CallOrigin::local_content())
          .empty());
}

}  // namespace
}  // namespace taverix::access
