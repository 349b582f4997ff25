#pragma once
// What shows a page's menus: the window's menubar, a popup, a tray icon's
// menu. GTK layer only.

#include <memory>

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

// Registers a display for as long as it lives (held weakly).
void add_menu_display(AppState& state, const std::shared_ptr<MenuDisplay>& display);

// Schedules refresh() of every display for the next main-loop turn.
void menus_changed(AppState& state);

// The user chose `entry` (in a menubar, popup or tray menu): a check item
// flips first; an item with a native action runs it, any other tells the
// listeners of the document that made it with a "menu" event carrying its id.
void activate_entry(AppState& state, const std::shared_ptr<MenuEntry>& entry);

}  // namespace taverix::shell
