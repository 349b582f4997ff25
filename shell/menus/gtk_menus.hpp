#pragma once
// The page's menus shown by GTK: GMenu models with their actions, the
// window's menubar and popups. GTK layer only.

#include <gtk/gtk.h>

#include <expected>
#include <optional>
#include <string>

#include "shell/gobject.hpp"
#include "shell/menus/display.hpp"

namespace taverix::shell {

struct WindowState;

// The model and actions of a menu tree; its actions are "<prefix>.i<rid>".
struct BuiltMenu {
  Ref<GMenu> model;
  Ref<GSimpleActionGroup> actions;
  std::vector<std::pair<std::string, std::string>> accels;  // action, GTK accelerator
};
BuiltMenu build_menu(Menus& menus, const std::shared_ptr<MenuEntry>& root, const char* prefix);

// Shows the window's menubar: the menu a page set for this window, else the
// one a page set for every window, else the default application menu, with
// the desktop's Help entry (shortcuts.hpp), whose action it gives the window.
// Made once per window.
std::shared_ptr<MenuDisplay> make_menubar(Menus& menus, const std::string& window_label);

// Shows `menu` as a context menu of the window's web view, at `at` (CSS
// pixels in the page's viewport) or at the pointer. Says why when GTK cannot
// show it: a display without an input seat (a headless Wayland compositor)
// has no pointer to grab, and GTK shows no popup without a grab.
std::expected<void, std::string> popup_menu(Menus& menus, WindowState& window,
                                            const std::shared_ptr<MenuEntry>& menu,
                                            std::optional<std::pair<double, double>> at);

}  // namespace taverix::shell
