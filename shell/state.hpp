#pragma once
// The running application's state, shared by the GTK layer's files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "shell/dispatch.hpp"
#include "shell/gobject.hpp"
#include "shell/labels.hpp"

namespace taverix::shell {

// The URL schemes of the shell: the app's own origin and the page bridge.
inline constexpr const char* own_scheme = "taverix";
inline constexpr const char* bridge_scheme = "taverix-ipc";

struct WindowState {
  std::string label;
  GtkWindow* window = nullptr;        // owned by GTK's list of toplevels
  WebKitWebView* web_view = nullptr;  // owned by the window
};

struct AppState {
  std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
  SetupStep setup;
  RunEventHandler handler;
  std::optional<Context> context;
  std::unique_ptr<Dispatcher> dispatcher;

  Ref<GtkApplication> gtk_app;
  Ref<GMenuModel> menubar;
  Ref<WebKitWebContext> web_context;
  Ref<GdkPixbuf> icon;

  // Document-start scripts every web view gets before the window's own.
  std::vector<std::string> shell_scripts_before_labels;
  std::vector<std::string> shell_scripts_after_labels;
  std::vector<std::string> module_scripts;

  LabelRegistry labels;
  std::map<std::string, WindowState, std::less<>> windows;
  bool ready_seen = false;
  App* app = nullptr;  // the handle given to the set-up step and the run-event handler

  const WindowState* window_of(const WebKitWebView* view) const {
    for (const auto& [label, w] : windows)
      if (w.web_view == view) return &w;
    return nullptr;
  }
  WindowState* active_window();
  void emit(RunEventKind kind, std::string label = {});
};

// Builds the default application menu and binds its actions.
Ref<GMenuModel> build_default_menu(AppState& state);

// Registers the own-origin and bridge schemes on the web context.
void register_schemes(AppState& state);

}  // namespace taverix::shell
