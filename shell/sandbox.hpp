#pragma once
// The web processes' sandbox.
//
// The engine confines each web process with bubblewrap when the app asks for
// it before its first web process: a mount namespace of its own that holds
// the system's read-only folders and none of the user's files, its own pid,
// network, IPC and UTS namespaces, a seccomp filter and no new privileges,
// with the session and accessibility buses reached through xdg-dbus-proxy.
// Where bubblewrap cannot set up its namespaces (user namespaces restricted
// by AppArmor, firejail, some containers) the engine would end the whole app
// at its first web process; so bwrap is run once at start-up with the
// namespaces the engine asks for, and where that fails the web processes run
// unconfined, and one line on the standard error stream says so and why.
// Inside a Flatpak the engine confines its web processes through Flatpak's
// own sandbox: nothing is checked there.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/gobject.hpp"

namespace taverix::shell {

// How the check's run of bwrap ended.
struct BwrapRun {
  enum class End { exited, not_started, timed_out };
  End end = End::exited;
  int status = 0;      // the exit status; 128 + the signal's number when one ended it
  std::string output;  // its standard error, or why it could not be started
};

// What start-up found out, before the first web process.
struct SandboxFacts {
  bool flatpak = false;                    // /.flatpak-info exists
  bool dbus_proxy = true;                  // the engine's xdg-dbus-proxy can be run
  std::optional<BwrapRun> run;             // none inside a Flatpak
  std::optional<std::string> x11_display;  // DISPLAY, when GDK draws through X11
};

struct SandboxChoice {
  bool confined = true;
  std::string notice;  // when not confined: the one line said on stderr
};

// Toolkit-free: the choice made of the facts.
SandboxChoice choose_sandbox(const SandboxFacts& facts);

// The check's run of bwrap, started as early as start-up allows and waited
// for just before the web context is made: by then it has ended (about 5 ms).
class SandboxCheck {
 public:
  // Starts bwrap, unless inside a Flatpak.
  static SandboxCheck start();

  // Waits for bwrap (2 s at most) and chooses with what GDK's display adds.
  SandboxChoice finish();

 private:
  bool flatpak_ = false;
  Ref<GSubprocess> bwrap_;
  std::optional<BwrapRun> not_started_;
};

// Turns the sandbox on for the context (before its first web process) with
// the paths the app's features need beyond the engine's own, or leaves it
// off and says so once on stderr. `session_bus`: whether the app reached the
// session bus when it registered.
void apply_sandbox(WebKitWebContext* context, const SandboxChoice& choice, bool session_bus);

}  // namespace taverix::shell
