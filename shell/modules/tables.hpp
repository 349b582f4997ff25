#pragma once
// The GTK layer's command modules: each one table (module.hpp) over a state
// of its own, the references to what that module works with and nothing
// more; and the list of them (registry.cpp). GTK layer only.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/modules/module.hpp"

namespace taverix::shell {

class AppFolders;
class Background;
struct Context;
class EventHub;
class FocusHold;
class Menus;
class ResourceTable;
class ThemeWatcher;
class WindowsRoom;

// plugin:event|*: the listeners and events between pages.
struct EventModule {
  EventHub& events;
  const WindowsRoom& windows;  // a listener's web view must be open
};

// plugin:image|*: the pages' images, decoded off the main thread.
struct ImageModule {
  ResourceTable& resources;
  Background& background;
  const AppFolders& folders;  // the files from_path may read
};

// plugin:menu|*: the menus pages describe and show.
struct MenuModule {
  Menus& menus;
  ResourceTable& resources;
  WindowsRoom& windows;
};

// plugin:path|*: path text and the well-known folders.
struct PathModule {
  const AppFolders& folders;
};

// plugin:resources|close.
struct ResourcesModule {
  ResourceTable& resources;
  Menus& menus;  // a closed menu or item leaves what shows it
};

// plugin:tray|*: tray icons.
struct TrayModule {
  ResourceTable& resources;
  EventHub& events;       // the host's clicks, as `tray` events
  WindowsRoom& windows;   // a click brings the active window forward
  FocusHold& focus_hold;  // while the icon's menu shows
  Menus& menus;           // the icon's menu follows the model
  const Context& context;
  const AppFolders& folders;  // where set_temp_dir_path may point
};

// plugin:webview|*.
struct WebviewModule {
  WindowsRoom& windows;
};

// plugin:window|*.
struct WindowModule {
  WindowsRoom& windows;
  const ThemeWatcher& theme;
};

extern const ModuleTable<EventModule> event_module;
extern const ModuleTable<ImageModule> image_module;
extern const ModuleTable<MenuModule> menu_module;
extern const ModuleTable<PathModule> path_module;
extern const ModuleTable<ResourcesModule> resources_module;
extern const ModuleTable<TrayModule> tray_module;
extern const ModuleTable<WebviewModule> webview_module;
extern const ModuleTable<WindowModule> window_module;

// Every table module's state, for making them all at once.
struct TableStates {
  EventModule event;
  ImageModule image;
  MenuModule menu;
  PathModule path;
  ResourcesModule resources;
  TrayModule tray;
  WebviewModule webview;
  WindowModule window;
};

// The table modules over their states, in registration order (event, image,
// menu, path, resources, tray, webview, window).
std::vector<std::unique_ptr<Plugin>> make_table_modules(const TableStates& states);

// The same modules' names and command names, in the same order.
std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table_module_commands();

}  // namespace taverix::shell
