#pragma once
// The default application menu: six submenus whose items act on the app, the
// active window or the page in it. It is described once (default_menu.cpp);
// the menubar GTK shows and the copy a page asks for with create_default are
// both made from that description, and so are the default menu's lines of
// the shortcuts window. GTK layer only.

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>

#include "shell/gobject.hpp"
#include "shell/menus/model.hpp"
#include "shell/menus/shortcuts.hpp"

namespace taverix::shell {

class Menus;

// Adds the default menu's actions to the application ("app.<name>"), binds
// their keys and makes the menubar's model.
Ref<GMenuModel> build_default_menu(Menus& menus);

// The default menu's accelerators, by submenu, into `list`: the one written
// beside each item and the keys its action is bound to.
void add_default_menu_shortcuts(const Menus& menus, ShortcutList& list);

// A menu tree equal to the default menu, for `owner`'s document: its
// submenus, separators between the groups of items, and items that run the
// default menu's actions. On an error nothing is left in the resource table.
std::expected<std::shared_ptr<MenuEntry>, std::string> default_menu_entries(
    Menus& menus, const std::string& owner);

}  // namespace taverix::shell
