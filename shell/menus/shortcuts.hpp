#pragma once
// The desktop's own entry of the Help menu, which the shell adds when it
// shows a menubar, where another platform's system adds its entries:
// "Keyboard Shortcuts" (Ctrl+?, GTK's convention), which opens a
// GtkShortcutsWindow listing the accelerators the window answers to, by
// submenu. The page's copy of the default menu never carries it. GTK layer
// only.

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace taverix::shell {

class Menus;

// One line of the shortcuts window: an item's label as it reads (no mnemonic
// marks) and the accelerators that run it, in GTK's syntax.
struct Shortcut {
  bool operator==(const Shortcut&) const = default;
  std::string title;
  std::vector<std::string> accelerators;
};

// The shortcuts of one submenu, under its title.
struct ShortcutGroup {
  std::string title;
  std::vector<Shortcut> shortcuts;
};

// Groups in the order their titles first come: a shortcut goes into the
// group of its submenu's title, once however many menus list it (a page's
// copy of the default menu lists what the default menu does), with its keys
// written one way; one without a key is left out.
class ShortcutList {
 public:
  void add(std::string_view group, Shortcut shortcut);
  const std::vector<ShortcutGroup>& groups() const { return groups_; }

 private:
  std::vector<ShortcutGroup> groups_;
};

// The title of the menu the desktop's entries go in (without its "_").
inline constexpr std::string_view help_menu_title = "Help";

// Appends the desktop's entries to the model of a Help menu, as a section of
// their own after the application's items.
void append_help_entries(GMenu* help);

// Gives the window its "win.keyboard-shortcuts" action, which the Help
// entry and Ctrl+? run: a shortcuts window transient for it, built from the
// accelerators of the moment, one at a time, destroyed with it.
void add_keyboard_shortcuts(Menus& menus, const std::string& window_label);

}  // namespace taverix::shell
