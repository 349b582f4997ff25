// plugin:menu|* -- menus and items that pages describe, shown as the
// window's menubar or as a context menu. The model is in menus/, what GTK
// shows of it in menus/gtk_menus.cpp.

#include "shell/menus/default_menu.hpp"
#include "shell/menus/describe.hpp"
#include "shell/menus/gtk_menus.hpp"
#include "shell/modules/tables.hpp"
#include "shell/modules/targets.hpp"
#include "shell/resources/table.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<MenuModule>;

using nlohmann::json;
using Entry = std::shared_ptr<MenuEntry>;

std::string owner_of(const Call& call) { return std::string(call.invocation.webview_label); }

json summary(const MenuEntry& entry) {
  return {{"rid", entry.rid}, {"id", entry.id}, {"kind", entry.type_name()}};
}

CommandError describe_error(const Call& call, const DescribeError& error) {
  if (error.path.empty()) return CommandError{error.reason};
  return call.args.invalid(error.key(), error.detail());
}

CommandResult make(Call& call) {
  auto entry = describe_entry(call.invocation.args, call.state.resources, owner_of(call),
                              MenuEntry::Type::menu, true);
  if (!entry) return std::unexpected(describe_error(call, entry.error()));
  return json{{"rid", (*entry)->rid}, {"id", (*entry)->id}};
}

CommandResult create_default(Call& call) {
  auto menu = default_menu_entries(call.state.menus, owner_of(call));
  if (!menu) return std::unexpected(CommandError{menu.error()});
  return json{{"rid", (*menu)->rid}, {"id", (*menu)->id}};
}

// append, prepend and insert: new or existing items into a menu at a place.
CommandResult add_items(Call& call, std::optional<std::size_t> fixed_position) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  const auto it = call.invocation.args.find("items");
  if (it == call.invocation.args.end() || it->is_null())
    return std::unexpected(call.args.invalid("items", "missing required key"));
  std::size_t position = menu->items.size();
  if (fixed_position) {
    position = std::min(*fixed_position, position);
  } else {
    TAVERIX_TRY(at, call.args.required<std::int64_t>("position"));
    if (at < 0 || static_cast<std::uint64_t>(at) > menu->items.size())
      return std::unexpected(call.args.invalid(
          "position", "must be between 0 and " + std::to_string(menu->items.size())));
    position = static_cast<std::size_t>(at);
  }
  // A single description is taken as a list of one.
  const json list = it->is_array() ? *it : json::array({*it});
  auto items = describe_items(list, call.state.resources, owner_of(call), *menu);
  if (!items) return std::unexpected(describe_error(call, items.error()));
  auto& children = menu->items;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), items->begin(),
                  items->end());
  call.state.menus.changed();
  return nullptr;
}

CommandResult append(Call& call) { return add_items(call, SIZE_MAX); }
CommandResult prepend(Call& call) { return add_items(call, 0); }
CommandResult insert(Call& call) { return add_items(call, std::nullopt); }

CommandResult remove(Call& call) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  TAVERIX_TRY(item, call.args.resource<MenuEntry>("item", call.state.resources));
  auto& children = menu->items;
  const auto found = std::ranges::find(children, item);
  if (found == children.end())
    return std::unexpected(CommandError{"item " + std::to_string(item->rid) + " is not in menu " +
                                        std::to_string(menu->rid)});
  children.erase(found);
  call.state.menus.changed();
  return nullptr;
}

CommandResult remove_at(Call& call) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  TAVERIX_TRY(position, call.args.required<std::int64_t>("position"));
  auto& children = menu->items;
  if (position < 0 || static_cast<std::uint64_t>(position) >= children.size()) return nullptr;
  const auto at = children.begin() + static_cast<std::ptrdiff_t>(position);
  json removed = json{{"rid", (*at)->rid}, {"id", (*at)->id}};
  children.erase(at);
  call.state.menus.changed();
  return removed;
}

CommandResult items(Call& call) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  json list = json::array();
  for (const auto& item : menu->items) list.push_back(summary(*item));
  return list;
}

const MenuEntry* find_by_id(const MenuEntry& menu, std::string_view id, int depth = 0) {
  if (depth > max_menu_depth * 4) return nullptr;
  for (const auto& item : menu.items) {
    if (item->id == id) return item.get();
    if (item->holds_items())
      if (const MenuEntry* found = find_by_id(*item, id, depth + 1)) return found;
  }
  return nullptr;
}

CommandResult get(Call& call) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  TAVERIX_TRY(id, call.args.required<std::string>("id"));
  const MenuEntry* found = find_by_id(*menu, id);
  return found != nullptr ? summary(*found) : json(nullptr);
}

// ------------------------------------------------------------- properties

CommandResult text(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  return entry->text;
}

CommandResult set_text(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  TAVERIX_TRY(text, call.args.required<std::string>("text"));
  entry->text = std::move(text);
  call.state.menus.changed();
  return nullptr;
}

CommandResult is_enabled(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  return entry->enabled;
}

CommandResult set_enabled(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  TAVERIX_TRY(enabled, call.args.required<bool>("enabled"));
  entry->enabled = enabled;
  call.state.menus.changed();
  return nullptr;
}

CommandResult is_checked(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  return entry->type == MenuEntry::Type::check && entry->checked;
}

CommandResult set_checked(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  TAVERIX_TRY(checked, call.args.required<bool>("checked"));
  if (entry->type != MenuEntry::Type::check)
    return std::unexpected(
        CommandError{"resource id " + std::to_string(entry->rid) + " is not a check item"});
  entry->checked = checked;
  call.state.menus.changed();
  return nullptr;
}

CommandResult set_accelerator(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  TAVERIX_TRY(text, call.args.optional<std::string>("accelerator"));
  if (!text) {
    entry->accelerator.reset();
  } else {
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) return std::unexpected(call.args.invalid("accelerator", accelerator.error()));
    entry->accelerator = std::move(*accelerator);
  }
  call.state.menus.changed();
  return nullptr;
}

CommandResult set_icon(Call& call) {
  TAVERIX_TRY(entry, call.args.resource<MenuEntry>("rid", call.state.resources));
  TAVERIX_TRY(icon, call.args.optional_resource<Image>("icon", call.state.resources));
  entry->icon = std::move(icon);
  call.state.menus.changed();
  return nullptr;
}

// ------------------------------------------------------------ showing them

CommandResult popup(Call& call) {
  TAVERIX_TRY(menu, holding_items(call.args.resource<MenuEntry>("rid", call.state.resources)));
  TAVERIX_TRY(window, target_window(call));
  std::optional<std::pair<double, double>> at;
  if (const auto it = call.invocation.args.find("at");
      it != call.invocation.args.end() && !it->is_null()) {
    if (!it->is_object() || !it->contains("x") || !it->contains("y") || !(*it)["x"].is_number() ||
        !(*it)["y"].is_number())
      return std::unexpected(call.args.invalid("at", "expected {x, y} with numbers"));
    at = std::pair((*it)["x"].get<double>(), (*it)["y"].get<double>());
  }
  if (auto shown = popup_menu(call.state.menus, *window, menu, at); !shown)
    return std::unexpected(CommandError{"popup is not available: " + shown.error()});
  return nullptr;
}

json replaced(std::shared_ptr<MenuEntry>& slot, Entry menu) {
  json before =
      slot && !slot->closed() ? json{{"rid", slot->rid}, {"id", slot->id}} : json(nullptr);
  slot = std::move(menu);
  return before;
}

// A whole menu, not a submenu or an item.
std::expected<Entry, CommandError> whole_menu(std::expected<Entry, CommandError> menu) {
  if (menu && (*menu)->type != MenuEntry::Type::menu)
    return std::unexpected(CommandError{"resource id " + std::to_string((*menu)->rid) +
                                        " is a menu item, not a menu"});
  return menu;
}

CommandResult set_as_app_menu(Call& call) {
  TAVERIX_TRY(menu, whole_menu(call.args.resource<MenuEntry>("rid", call.state.resources)));
  json before = replaced(call.state.menus.menubar_of_all_windows, std::move(menu));
  call.state.menus.changed();
  return before;
}

CommandResult set_as_window_menu(Call& call) {
  TAVERIX_TRY(menu, whole_menu(call.args.resource<MenuEntry>("rid", call.state.resources)));
  TAVERIX_TRY(window, target_window(call));
  json before = replaced(call.state.menus.menubar_of_window[window->label], std::move(menu));
  call.state.menus.changed();
  return before;
}

// Roles of another platform's menu bar: accepted, nothing to do here.
CommandResult other_platform_role(Call& call) {
  TAVERIX_CHECK(call.args.resource<MenuEntry>("rid", call.state.resources));
  return nullptr;
}

constexpr CommandOf<MenuModule> commands[] = {
    {"append", append},
    {"create_default", create_default},
    {"get", get},
    {"insert", insert},
    {"is_checked", is_checked},
    {"is_enabled", is_enabled},
    {"items", items},
    {"new", make},
    {"popup", popup},
    {"prepend", prepend},
    {"remove", remove},
    {"remove_at", remove_at},
    {"set_accelerator", set_accelerator},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_help_menu_for_nsapp", other_platform_role},
    {"set_as_window_menu", set_as_window_menu},
    {"set_as_windows_menu_for_nsapp", other_platform_role},
    {"set_checked", set_checked},
    {"set_enabled", set_enabled},
    {"set_icon", set_icon},
    {"set_text", set_text},
    {"text", text},
};

}  // namespace

extern const ModuleTable<MenuModule> menu_module{"menu", commands};

}  // namespace taverix::shell
