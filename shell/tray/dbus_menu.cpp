// Building the dbusmenu item tree from the page's menu model, and clicks back to the model.

#include "shell/tray/dbus_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>

#include <algorithm>
#include <cstdint>

#include "shell/resources/image_codec.hpp"
#include "shell/tray/icon.hpp"

namespace taverix::shell::tray {
namespace {

using nlohmann::json;

// How much of a menu is served. A host reads the whole menu in one message,
// and a message the bus finds invalid costs the sender its connection: the
// process's shared one. So the menu stays well inside the protocol's limits:
// each level of submenus nests three containers (at most 64 in all), and an
// array holds at most 64 MiB. What is past these is left out, as is a menu
// placed inside itself.
constexpr std::size_t max_depth = 12;
constexpr std::size_t max_items = 4096;
constexpr std::size_t max_bytes = 8u << 20;  // labels and icons
constexpr std::size_t icon_bytes = max_menu_icon_side * max_menu_icon_side * 4 + 1024;

struct Walk {
  std::size_t items = max_items;
  std::size_t bytes = max_bytes;
  std::vector<const MenuEntry*> path;  // the menus being walked, outermost first
};

// Calls visit(item) for each item of `menu` that is served, in order.
template <typename Visit>
void each_item(const MenuEntry& menu, Walk& walk, Visit&& visit) {
  if (!menu.holds_items() || walk.path.size() >= max_depth) return;
  walk.path.push_back(&menu);
  for (const auto& item : menu.items) {
    if (!item || item->closed() || walk.items == 0) continue;
    if (std::find(walk.path.begin(), walk.path.end(), item.get()) != walk.path.end()) continue;
    // A label may double in length (underscores).
    const std::size_t cost = 2 * item->text.size() + (item->icon ? icon_bytes : 0);
    if (cost > walk.bytes) continue;
    --walk.items;
    walk.bytes -= cost;
    visit(item);
  }
  walk.path.pop_back();
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// What decides how a menu looks, entries by address; equal shapes are served
// alike.
json shape_of(const MenuEntry& entry, Walk& walk) {
  json items = json::array();
  each_item(entry, walk, [&](const auto& item) { items.push_back(shape_of(*item, walk)); });
  return json::array({address(&entry), entry.type_name(), entry.text, entry.enabled, entry.checked,
                      entry.accelerator ? entry.accelerator->gtk() : std::string(),
                      address(entry.icon.get()), std::move(items)});
}

json shape_of(const std::shared_ptr<MenuEntry>& menu) {
  if (!menu) return nullptr;
  Walk walk;
  return shape_of(*menu, walk);
}

void describe(DbusmenuMenuitem* item, const MenuEntry& entry) {
  if (entry.type == MenuEntry::Type::separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                 literal_label(entry.text).c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
  if (entry.type == MenuEntry::Type::check) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                     : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  if (entry.accelerator) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    for (const std::string& key : entry.accelerator->dbusmenu())
      g_variant_builder_add(&keys, "s", key.c_str());
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&shortcut, g_variant_builder_end(&keys));
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           g_variant_builder_end(&shortcut));
  }
  if (entry.icon) {
    // A picture that does not encode leaves the item without an icon.
    if (auto png = encode_png(fit_within(*entry.icon, max_menu_icon_side)))
      dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA, png->data(),
                                                png->size());
  }
  if (entry.holds_items())
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
}

}  // namespace

TrayMenu::TrayMenu(Menus& menus, std::string path, std::function<void()> lost)
    : menus_(menus),
      path_(std::move(path)),
      lost_(std::move(lost)),
      server_(adopt(dbusmenu_server_new(path_.c_str()))) {}

TrayMenu::~TrayMenu() = default;

void TrayMenu::show(std::shared_ptr<MenuEntry> menu) {
  menu_ = std::move(menu);
  if (menu_ && menu_->closed()) menu_.reset();
  rebuild(shape_of(menu_));
}

void TrayMenu::refresh() {
  if (menu_ && menu_->closed()) {
    show(nullptr);
    if (lost_) lost_();
    return;
  }
  json shape = shape_of(menu_);
  if (shape != shape_) rebuild(std::move(shape));
}

void TrayMenu::rebuild(json shape) {
  std::vector<std::shared_ptr<const void>> shown;
  Walk walk;
  const auto add_items = [&](auto& self, DbusmenuMenuitem* parent, const MenuEntry& menu) -> void {
    each_item(menu, walk, [&](const std::shared_ptr<MenuEntry>& entry) {
      shown.push_back(entry);
      if (entry->icon) shown.push_back(entry->icon);
      const auto item = adopt(dbusmenu_menuitem_new());
      describe(item.get(), *entry);
      connect<void(DbusmenuMenuitem*, guint)>(
          item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
          [menu = weak_from_this(), entry = std::weak_ptr<MenuEntry>(entry)](DbusmenuMenuitem*,
                                                                             guint) noexcept {
            const auto alive = menu.lock();
            if (auto chosen = entry.lock(); alive && chosen) activate_entry(alive->menus_, chosen);
          });
      self(self, item.get(), *entry);
      dbusmenu_menuitem_child_append(parent, item.get());
    });
  };
  const auto root = adopt(dbusmenu_menuitem_new_with_id(0));
  if (menu_) add_items(add_items, root.get(), *menu_);
  dbusmenu_server_set_root(server_.get(), root.get());
  shape_ = std::move(shape);
  shown_ = std::move(shown);
}

std::shared_ptr<TrayMenu> make_tray_menu(Menus& menus, std::string path,
                                         std::function<void()> lost) {
  auto menu = std::make_shared<TrayMenu>(menus, std::move(path), std::move(lost));
  menu->show(nullptr);
  menus.add_display(menu);
  return menu;
}

}  // namespace taverix::shell::tray
