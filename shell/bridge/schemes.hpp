#pragma once
// The bridge room: the shell's URL schemes (the app's own origin and the
// page bridge), the dispatcher behind the bridge, the call ledger and the
// commands' work off the main thread. GTK layer only.

#include <webkit2/webkit2.h>

#include "shell/bridge/background.hpp"
#include "shell/bridge/call_ledger.hpp"
#include "shell/bridge/dispatch.hpp"

namespace taverix::shell {

struct Context;
class WindowsRoom;

inline constexpr const char* own_scheme = "taverix";
inline constexpr const char* bridge_scheme = "taverix-ipc";

class Bridge {
 public:
  // `context` and `windows` (whose web views call) outlive it.
  Bridge(const Context& context, WindowsRoom& windows);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the own-origin and bridge schemes on the web context.
  void register_schemes(WebKitWebContext* web_context);
  // When a document of a window built from now on ends, the ledger forgets
  // its calls and its background jobs are abandoned.
  void follow_windows();

  Dispatcher dispatcher;
  CallLedger ledger;
  Background background;

  // What the schemes' handlers read.
  const Context& context;
  WindowsRoom& windows;
};

}  // namespace taverix::shell
