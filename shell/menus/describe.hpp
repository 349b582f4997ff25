#pragma once
// Menus and items from the page's descriptions:
//   {kind, id, text, enabled, checked, accelerator, icon, items}
// kind "item" (default), "check", "submenu", "separator" (and "menu" where a
// whole menu may be made); items are descriptions or {rid} of existing
// items. Toolkit-free.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/menus/model.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {

// Where a description is wrong: the path of the value ("items[1].kind",
// "accelerator"; empty for the description itself) and why.
struct DescribeError {
  std::string path;
  std::string reason;
  // The argument the path starts with, for the "invalid args" refusal.
  std::string key() const { return path.substr(0, path.find_first_of(".[")); }
  // The reason, led by the path when it goes deeper than the argument.
  std::string detail() const { return path == key() ? reason : "`" + path + "`: " + reason; }
};

// How deep submenus may nest in one description.
inline constexpr int max_menu_depth = 32;

// Makes the entry a description describes, with every new entry in it
// (itself, items, submenus) added to `table` for `owner`. `default_type` is
// the kind when the description gives none. On an error nothing is left in
// the table; the text says where the description is wrong ("items[1].kind:
// ...").
std::expected<std::shared_ptr<MenuEntry>, DescribeError> describe_entry(
    const nlohmann::json& description, ResourceTable& table, const std::string& owner,
    MenuEntry::Type default_type, bool may_be_menu);

// The entries a list of descriptions (or {rid}) stands for, to be put into
// `parent`: new ones are added to `table`, existing ones looked up; none may
// be a menu, and none may contain `parent` (no menu inside itself). Paths in
// errors start with "items".
std::expected<std::vector<std::shared_ptr<MenuEntry>>, DescribeError> describe_items(
    const nlohmann::json& list, ResourceTable& table, const std::string& owner,
    const MenuEntry& parent);

// Whether `inner` is `outer` or lies somewhere inside it.
bool contains(const MenuEntry& outer, const MenuEntry& inner);

}  // namespace taverix::shell
