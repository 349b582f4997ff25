#include "shell/sandbox.hpp"

#include <gtest/gtest.h>

namespace taverix::shell {
namespace {

using End = BwrapRun::End;

SandboxFacts ran(BwrapRun run, std::optional<std::string> display = ":0") {
  SandboxFacts facts;
  facts.run = std::move(run);
  facts.x11_display = std::move(display);
  return facts;
}

TEST(Sandbox, ConfinesWhereBubblewrapSetsUpItsNamespacesAndSaysWhyNotElsewhere) {
  const std::string refused = "bwrap: setting up uid map: Permission denied";
  SandboxFacts flatpak;
  flatpak.flatpak = true;  // no run: the engine uses Flatpak's own sandbox
  SandboxFacts no_proxy = ran({End::exited, 0, {}});
  no_proxy.dbus_proxy = false;
  struct Case {
    const char* name;
    SandboxFacts facts;
    bool confined;
    std::string notice;  // the part after "the web process sandbox is off: "
  };
  const Case cases[] = {
      {"bwrap ran", ran({End::exited, 0, {}}), true, ""},
      {"Wayland", ran({End::exited, 0, {}}, std::nullopt), true, ""},
      {"a screen of a local display", ran({End::exited, 0, {}}, ":1.0"), true, ""},
      {"Flatpak", flatpak, true, ""},
      {"user namespaces refused", ran({End::exited, 1, "\n  " + refused + "  \nmore\n"}), false,
       "bubblewrap cannot set up its namespaces here: " + refused},
      {"a silent failure", ran({End::exited, 1, " \n"}), false,
       "bubblewrap cannot set up its namespaces here: bwrap ended with status 1"},
      {"no bwrap", ran({End::not_started, 0, "Failed to execute child process"}), false,
       "bubblewrap cannot be run: Failed to execute child process"},
      {"a hang", ran({End::timed_out, 0, {}}), false,
       "bubblewrap did not finish setting up its namespaces within 2 s"},
      {"no proxy", no_proxy, false,
       "/usr/bin/xdg-dbus-proxy cannot be run (package xdg-dbus-proxy)"},
      {"X over the network", ran({End::exited, 0, {}}, "localhost:10.0"), false,
       "the X display \"localhost:10.0\" is not a local one (:N), which the confined web "
       "process could reach"},
      {"no DISPLAY", ran({End::exited, 0, {}}, ""), false,
       "the X display \"\" is not a local one (:N), which the confined web process could reach"},
  };
  for (const Case& c : cases) {
    const SandboxChoice choice = choose_sandbox(c.facts);
    EXPECT_EQ(choice.confined, c.confined) << c.name;
    if (c.confined)
      EXPECT_EQ(choice.notice, "") << c.name;
    else
      EXPECT_EQ(choice.notice, "taverix: the web process sandbox is off: " + c.notice) << c.name;
    EXPECT_EQ(choice.notice.find('\n'), std::string::npos) << c.name;  // one line
  }
}

// The check itself, with this machine's bwrap (Debian's libwebkit2gtk
// depends on it; as root or with user namespaces it sets them up).
TEST(Sandbox, CheckRunsTheRealBubblewrap) {
  if (!g_file_test("/usr/bin/bwrap", G_FILE_TEST_IS_EXECUTABLE)) GTEST_SKIP() << "no bwrap";
  SandboxCheck check = SandboxCheck::start();
  const SandboxChoice choice = check.finish();  // no display: Wayland's way, nothing to reach
  EXPECT_TRUE(choice.confined) << choice.notice;
}

}  // namespace
}  // namespace taverix::shell
