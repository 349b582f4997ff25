#pragma once
// What the GTK layer's rooms share while the application runs: the context
// and the bridge, the GTK application and the web context, the windows, the
// events, the resources and the menus. What one room alone uses is that
// room's own (the start-up's in application.cpp; the windows', the event
// delivery's and the menus' behind their own types here).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_folders.hpp"
#include "shell/application.hpp"
#include "shell/bridge/background.hpp"
#include "shell/bridge/call_ledger.hpp"
#include "shell/bridge/dispatch.hpp"
#include "shell/events/delivery.hpp"
#include "shell/events/hub.hpp"
#include "shell/events/theme.hpp"
#include "shell/events/window_events.hpp"
#include "shell/gobject.hpp"
#include "shell/launcher/entry.hpp"
#include "shell/menus/display.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

// The document-start scripts every web view gets, main frame only, in this
// order: the shell's own around the labels script, then the modules'. The
// page API and the window's own scripts follow them. `shell_every_frame`
// run after the shell's own in the main frame and in every frame too.
struct DocumentStartScripts {
  std::vector<std::string> shell_before_labels;
  std::vector<std::string> shell_after_labels;
  std::vector<std::string> shell_every_frame;
  std::vector<std::string> modules;
};

struct AppState {
  std::optional<Context> context;
  std::optional<AppFolders> folders;  // set with the context
  std::unique_ptr<Dispatcher> dispatcher;
  CallLedger call_ledger;  // bridge/ only
  Background background;   // commands' work off the main thread

  Ref<GtkApplication> gtk_app;
  // The default application menu's model; its items run gtk_app's actions.
  Ref<GMenuModel> default_menu;
  Ref<WebKitWebContext> web_context;
  DocumentStartScripts document_start_scripts;
  // The app's launcher entry, from start-up on: the downloads' progress, the
  // pages' badge and the windows' call for attention (launcher/).
  std::unique_ptr<launcher::LauncherEntry> launcher;

  Windows windows;
  WindowRegistry window_registry;  // windows/ only
  EventHub events{
      [this](const std::string& webview, std::int64_t handler, const nlohmann::json& event) {
        event_delivery.queue(webview, handler, event);
      }};
  EventDelivery event_delivery{windows};  // events/ only
  ThemeWatcher theme;
  FocusHold focus_hold;     // events/ only: focus changes a page's own menu makes
  ResourceTable resources;  // what the pages made, by rid
  Menus menus;
  // Where run events go: the app's handler, once it runs.
  std::function<void(const RunEvent&)> run_events;

  const WindowState* window_of(const WebKitWebView* view) const {
    for (const auto& [label, w] : windows)
      if (w.web_view == view) return &w;
    return nullptr;
  }
  WindowState* active_window();
  WindowState* window(std::string_view label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  void emit(RunEventKind kind, std::string label = {}) {
    if (run_events) run_events(RunEvent{kind, std::move(label)});
  }
};

}  // namespace taverix::shell
