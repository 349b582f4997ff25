#pragma once
// The menus that pages describe: menus and their items as resources, and
// keyboard accelerators. What shows them (the window's menubar, a popup, a
// tray icon's menu over D-Bus) reads this model. Toolkit-free.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/resources/image.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {

// A key with modifiers, as "Ctrl+Shift+N" describes it.
struct Accelerator {
  bool operator==(const Accelerator&) const = default;
  bool control = false;  // Ctrl, Control, CmdOrCtrl, CommandOrControl, Cmd, Command
  bool shift = false;
  bool alt = false;    // Alt, Option
  bool super = false;  // Super, Meta
  std::string key;     // the key's name as GTK knows it: "n", "F5", "Return", "plus", ...

  // "<Control><Shift>n", for GTK.
  std::string gtk() const;
  // ["Control", "Shift", "n"], for the dbusmenu "shortcut" property.
  std::vector<std::string> dbusmenu() const;
};

// Parses an accelerator text; the error says what is wrong with it.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

struct MenuEntry final : Resource {
  enum class Type { menu, item, check, submenu, separator };

  std::string_view kind() const override { return type == Type::menu ? "menu" : "item"; }
  // "menu", "item", "check", "submenu" or "separator".
  std::string_view type_name() const;
  bool holds_items() const { return type == Type::menu || type == Type::submenu; }

  Type type = Type::item;
  std::int64_t rid = 0;
  std::string owner;  // the web view whose document made it
  std::string id;     // the page's id, or one made up for it
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;  // a copy of the image as it was set
  // A native action ("app.quit", ...) run instead of telling the page: the
  // items of a menu made by create_default.
  std::string action;
  std::vector<std::shared_ptr<MenuEntry>> items;  // of a menu or submenu
};

// Every menu of `owner`'s document loses `entry` from its items (the entry is
// being closed).
void detach_everywhere(const ResourceTable& table, const MenuEntry& entry);

// The label that shows a page's `text` as written where "_" marks a mnemonic
// and "__" is an underscore (GTK's menus, a tray icon's menu over D-Bus).
std::string literal_label(std::string_view text);

}  // namespace taverix::shell
