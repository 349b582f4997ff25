#include "shell/menus/describe.hpp"

#include "shell/arg_types.hpp"
#include "shell/expected.hpp"

namespace taverix::shell {
namespace {

using nlohmann::json;

struct Builder {
  ResourceTable& table;
  const std::string& owner;
  std::vector<std::int64_t> made;  // closed again on failure

  static DescribeError at(const std::string& path, std::string what) {
    return DescribeError{path, std::move(what)};
  }

  std::expected<std::shared_ptr<MenuEntry>, DescribeError> existing(const json& rid_value,
                                                                    const std::string& path) {
    if (!rid_value.is_number_integer())
      return std::unexpected(at(path + ".rid", expected_got("an integer", rid_value)));
    const auto rid = rid_value.get<std::int64_t>();
    auto entry = table.find<MenuEntry>(rid, owner);
    if (!entry) return std::unexpected(at(path, ResourceTable::invalid(rid)));
    if (entry->type == MenuEntry::Type::menu)
      return std::unexpected(
          at(path, "menu " + std::to_string(rid) + " is a menu, not an item: use a submenu"));
    return entry;
  }

  std::expected<std::shared_ptr<MenuEntry>, DescribeError> entry(const json& d,
                                                                 const std::string& path,
                                                                 MenuEntry::Type default_type,
                                                                 bool may_be_menu, int depth) {
    if (depth > max_menu_depth)
      return std::unexpected(
          at(path, "menus nest at most " + std::to_string(max_menu_depth) + " deep"));
    if (!d.is_object()) return std::unexpected(at(path, expected_got("an object", d)));
    if (const auto rid = d.find("rid"); rid != d.end() && !may_be_menu) return existing(*rid, path);

    auto made_entry = std::make_shared<MenuEntry>();
    MenuEntry& e = *made_entry;
    e.owner = owner;
    e.type = default_type;
    const auto field = [&](const char* key) -> const json* {
      const auto it = d.find(key);
      return it == d.end() || it->is_null() ? nullptr : &*it;
    };
    const auto wrong = [&](const char* key, std::string why) {
      return std::unexpected(at(path.empty() ? key : path + "." + key, std::move(why)));
    };
    // The value under `key` when it is a T, as the argument reader reads one.
    const auto read = [&]<typename T>(const char* key, const json& value,
                                      T& out) -> std::expected<void, DescribeError> {
      if (auto why = ArgType<T>::check(value)) return wrong(key, std::move(*why));
      out = ArgType<T>::get(value);
      return {};
    };

    if (const json* kind = field("kind")) {
      std::string k;
      TAVERIX_CHECK(read("kind", *kind, k));
      if (k == "item")
        e.type = MenuEntry::Type::item;
      else if (k == "check")
        e.type = MenuEntry::Type::check;
      else if (k == "submenu")
        e.type = MenuEntry::Type::submenu;
      else if (k == "separator")
        e.type = MenuEntry::Type::separator;
      else if (k == "menu" && may_be_menu)
        e.type = MenuEntry::Type::menu;
      else
        return std::unexpected(at(
            path.empty() ? "kind" : path + ".kind",
            "unknown kind `" + k + "`" + (k == "menu" ? " here: a menu cannot be an item" : "")));
    }
    if (const json* id = field("id")) {
      TAVERIX_CHECK(read("id", *id, e.id));
    }
    if (const json* text = field("text")) {
      TAVERIX_CHECK(read("text", *text, e.text));
    }
    if (const json* enabled = field("enabled")) {
      TAVERIX_CHECK(read("enabled", *enabled, e.enabled));
    }
    if (const json* checked = field("checked")) {
      TAVERIX_CHECK(read("checked", *checked, e.checked));
    }
    if (const json* accelerator = field("accelerator")) {
      std::string text;
      TAVERIX_CHECK(read("accelerator", *accelerator, text));
      auto parsed = parse_accelerator(text);
      if (!parsed)
        return std::unexpected(
            at(path.empty() ? "accelerator" : path + ".accelerator", parsed.error()));
      e.accelerator = std::move(*parsed);
    }
    if (const json* icon = field("icon")) {
      if (!icon->is_number_integer()) return wrong("icon", expected_got("an image rid", *icon));
      const auto rid = icon->get<std::int64_t>();
      e.icon = table.find<Image>(rid, owner);
      if (!e.icon)
        return std::unexpected(
            at(path.empty() ? "icon" : path + ".icon", ResourceTable::invalid(rid)));
    }

    auto rid = table.add(owner, made_entry);
    if (!rid) return std::unexpected(at(path, rid.error()));
    made.push_back(*rid);
    e.rid = *rid;
    if (e.id.empty())
      e.id =
          std::string(e.type == MenuEntry::Type::menu ? "menu-" : "item-") + std::to_string(*rid);

    if (const json* items = field("items")) {
      if (!e.holds_items())
        return std::unexpected(
            at(path.empty() ? "items" : path + ".items", "only menus and submenus have items"));
      TAVERIX_TRY(children, list(*items, path.empty() ? "items" : path + ".items", e, depth + 1));
      e.items = std::move(children);
    }
    return made_entry;
  }

  std::expected<std::vector<std::shared_ptr<MenuEntry>>, DescribeError> list(
      const json& items, const std::string& path, const MenuEntry& parent, int depth) {
    if (!items.is_array()) return std::unexpected(at(path, expected_got("an array", items)));
    std::vector<std::shared_ptr<MenuEntry>> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string here = path + "[" + std::to_string(i) + "]";
      TAVERIX_TRY(child, entry(items[i], here, MenuEntry::Type::item, false, depth));
      if (contains(*child, parent)) return std::unexpected(at(here, "a menu cannot hold itself"));
      out.push_back(std::move(child));
    }
    return out;
  }

  void undo() {
    for (auto rid = made.rbegin(); rid != made.rend(); ++rid) table.close(*rid, owner);
  }
};

}  // namespace

bool contains(const MenuEntry& outer, const MenuEntry& inner) {
  if (&outer == &inner) return true;
  for (const auto& item : outer.items)
    if (contains(*item, inner)) return true;
  return false;
}

std::expected<std::shared_ptr<MenuEntry>, DescribeError> describe_entry(
    const nlohmann::json& description, ResourceTable& table, const std::string& owner,
    MenuEntry::Type default_type, bool may_be_menu) {
  Builder builder{table, owner, {}};
  auto entry = builder.entry(description, "", default_type, may_be_menu, 0);
  if (!entry) builder.undo();
  return entry;
}

std::expected<std::vector<std::shared_ptr<MenuEntry>>, DescribeError> describe_items(
    const nlohmann::json& list, ResourceTable& table, const std::string& owner,
    const MenuEntry& parent) {
  Builder builder{table, owner, {}};
  auto items = builder.list(list, "items", parent, 1);
  if (!items) builder.undo();
  return items;
}

}  // namespace taverix::shell
