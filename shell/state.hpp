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
#include "shell/bridge/dispatch.hpp"
#include "shell/downloads/downloads.hpp"
#include "shell/events/hub.hpp"
#include "shell/events/theme.hpp"
#include "shell/folder_lock.hpp"
#include "shell/gobject.hpp"
#include "shell/instance.hpp"
#include "shell/labels.hpp"
#include "shell/menus/display.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/device_answers.hpp"

namespace taverix::shell {

// The URL schemes of the shell: the app's own origin and the page bridge.
inline constexpr const char* own_scheme = "taverix";
inline constexpr const char* bridge_scheme = "taverix-ipc";

struct Point {
  bool operator==(const Point&) const = default;
  int x = 0;
  int y = 0;
};

struct WindowState {
  std::string label;
  GtkWindow* window = nullptr;        // owned by GTK's list of toplevels
  WebKitWebView* web_view = nullptr;  // owned by the window

  // What the window's events last told its listeners, and the frame tick
  // that sends the next resized/moved once per frame (0: none scheduled).
  Size last_inner_size;
  Point last_outer_position;
  guint geometry_tick = 0;
  bool resize_pending = false;
  bool move_pending = false;

  // The menubar: its place in the window, the widget shown there now, and
  // what keeps it up to date.
  GtkBox* menubar_box = nullptr;
  GtkWidget* menubar = nullptr;
  std::shared_ptr<MenuDisplay> menubar_display;
};

// Events waiting for a web view's next delivery, in order: [handler, event].
struct EventQueue {
  nlohmann::json deliveries = nlohmann::json::array();
  guint idle = 0;
};

struct AppState {
  std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
  SetupStep setup;
  RunEventHandler handler;
  std::optional<Context> context;
  std::unique_ptr<Dispatcher> dispatcher;

  // The activation tokens passed between this launch and another one; the
  // application refers to it, so it is declared first and outlives it.
  Handover handover;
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
  EventHub events{[this](const std::string& webview, std::int64_t handler,
                         const nlohmann::json& event) { queue_event(webview, handler, event); }};
  std::map<std::string, EventQueue, std::less<>> event_queues;  // by web-view label
  ThemeWatcher theme;
  ResourceTable resources;  // what the pages made, by rid
  std::vector<std::weak_ptr<MenuDisplay>> menu_displays;
  std::shared_ptr<downloads::Downloads> downloads;  // from start-up on
  // Menus the pages set as the menubar of every window / of one window.
  std::shared_ptr<MenuEntry> app_menu;
  std::map<std::string, std::shared_ptr<MenuEntry>, std::less<>> window_menus;
  guint menus_refresh = 0;
  bool ready_seen = false;
  // What the user answered when a page asked for a device, for the process.
  DeviceAnswers device_answers;
  // The website-data folders' locks, held for the life of the process once
  // taken; `profile_in_use` when another process holds one of them.
  std::vector<FolderLock> profile_locks;
  bool profile_in_use = false;
  App* app = nullptr;  // the handle given to the set-up step and the run-event handler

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
  void emit(RunEventKind kind, std::string label = {});

  // Event delivery to the pages (events/delivery.cpp).
  void queue_event(const std::string& webview, std::int64_t handler, const nlohmann::json& event);
  // The document shown in `webview` went away: its listeners, undelivered
  // events and resources with it.
  void document_gone(std::string_view webview);
};

// Connects the window's own events (resized, moved, focus, blur,
// scale-factor-changed) to its listeners (events/window_events.cpp).
void watch_window_events(AppState& state, WindowState& window);
// Tells every window's listeners of a new theme.
void theme_changed(AppState& state, std::string_view theme);

// Builds the default application menu and binds its actions.
Ref<GMenuModel> build_default_menu(AppState& state);

// Registers the own-origin and bridge schemes on the web context.
void register_schemes(AppState& state);

}  // namespace taverix::shell
