#pragma once
// What shows a page's menus: the window's menubar, a popup, a tray icon's
// menu. GTK layer only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menus/model.hpp"

namespace taverix::shell {

struct AppState;

// Something that shows menus of the model and must follow its changes.
class MenuDisplay {
 public:
  virtual ~MenuDisplay() = default;
  // The model changed (an item added, removed, renamed, checked, closed...):
  // show it as it is now. Runs on the main thread, once per main-loop turn
  // however many changes there were.
  virtual void refresh() = 0;
};

// The menus room: the menus pages set as menubars, and the displays that
// follow the model. Only menus/ and the menu commands touch it.
class Menus {
 public:
  Menus() = default;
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

 private:
  std::vector<std::weak_ptr<MenuDisplay>> displays_;
  unsigned refresh_ = 0;  // the main-loop source of the scheduled refresh
};

// The user chose `entry` (in a menubar, popup or tray menu): a check item
// flips first; an item with a native action runs it, any other tells the
// listeners of the document that made it with a "menu" event carrying its id.
void activate_entry(AppState& state, const std::shared_ptr<MenuEntry>& entry);

}  // namespace taverix::shell
