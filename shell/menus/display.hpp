#pragma once
// What shows a page's menus: the window's menubar, a popup, a tray icon's
// menu. GTK layer only.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/menus/model.hpp"

namespace taverix::shell {

struct Context;
class EventHub;
class FocusHold;
class ResourceTable;
class WindowsRoom;

// Something that shows menus of the model and must follow its changes.
class MenuDisplay {
 public:
  virtual ~MenuDisplay() = default;
  // The model changed (an item added, removed, renamed, checked, closed...):
  // show it as it is now. Runs on the main thread, once per main-loop turn
  // however many changes there were.
  virtual void refresh() = 0;
};

// The menus room: the default application menu, the menus pages set as
// menubars, and the displays that follow the model; and what the room works
// with, which outlives it. Only menus/, the tray (its menus and commands)
// and the menu commands look into it; the resources (their documents'
// ends, plugin:resources|close) ask it for changed() alone.
class Menus {
 public:
  Menus(GtkApplication* app, const Context& context, WindowsRoom& windows, ResourceTable& resources,
        EventHub& events, FocusHold& focus_hold)
      : app(app),
        context(context),
        windows(windows),
        resources(resources),
        events(events),
        focus_hold(focus_hold) {}
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;
  ~Menus();

  // The menu a page set as the menubar of every window, and the ones pages
  // set for one window (by window label), which come first.
  std::shared_ptr<MenuEntry> menubar_of_all_windows;
  std::map<std::string, std::shared_ptr<MenuEntry>, std::less<>> menubar_of_window;
  // The page menu the window shows as its menubar: its own, else the one of
  // every window, else none (the default menu shows). A menu closed since
  // it was set is let go here.
  std::shared_ptr<MenuEntry> menubar_for(std::string_view window_label);

  // Registers a display for as long as it lives (held weakly).
  void add_display(const std::shared_ptr<MenuDisplay>& display);
  // Schedules refresh() of every display for the next main-loop turn.
  void changed();

  GtkApplication* const app;  // its actions run the default menu's items
  const Context& context;
  WindowsRoom& windows;
  ResourceTable& resources;  // where the menus pages describe are
  EventHub& events;          // which tells pages of their items chosen
  FocusHold& focus_hold;     // while a popup shows
  // The default application menu's model (the application's menubar); its
  // items run the application's actions.
  Ref<GMenuModel> default_menu;

 private:
  std::vector<std::weak_ptr<MenuDisplay>> displays_;
  unsigned refresh_ = 0;  // the main-loop source of the scheduled refresh
};

// The user chose `entry` (in a menubar, popup or tray menu): a check item
// flips first; an item with a native action runs it, any other tells the
// listeners of the document that made it with a "menu" event carrying its id.
void activate_entry(Menus& menus, const std::shared_ptr<MenuEntry>& entry);

// Every window built from now on shows a menubar (gtk_menus.hpp): the
// default one until a page sets its own; a window's own page menubar goes
// with the window.
void show_menubars(WindowsRoom& windows, Menus& menus);

}  // namespace taverix::shell
