#include "shell/menus/display.hpp"

#include "shell/events/hub.hpp"
#include "shell/menus/gtk_menus.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

Menus::~Menus() {
  if (refresh_ != 0) g_source_remove(refresh_);
}

std::shared_ptr<MenuEntry> Menus::menubar_for(std::string_view window_label) {
  if (const auto own = menubar_of_window.find(window_label); own != menubar_of_window.end()) {
    if (own->second && own->second->closed()) own->second.reset();
    if (own->second) return own->second;
  }
  if (menubar_of_all_windows && menubar_of_all_windows->closed()) menubar_of_all_windows.reset();
  return menubar_of_all_windows;
}

void Menus::add_display(const std::shared_ptr<MenuDisplay>& display) {
  std::erase_if(displays_, [](const auto& weak) { return weak.expired(); });
  displays_.push_back(display);
}

void Menus::changed() {
  if (refresh_ != 0) return;
  refresh_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto& menus = *static_cast<Menus*>(data);
        menus.refresh_ = 0;
        // A display's refresh may add or drop displays: work on a copy.
        const auto displays = menus.displays_;
        for (const auto& weak : displays)
          if (auto display = weak.lock()) display->refresh();
        std::erase_if(menus.displays_, [](const auto& weak) { return weak.expired(); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void activate_entry(Menus& menus, const std::shared_ptr<MenuEntry>& entry) {
  if (!entry || entry->closed() || !entry->enabled) return;
  if (entry->type == MenuEntry::Type::check) {
    entry->checked = !entry->checked;
    menus.changed();
  }
  if (!entry->action.empty()) {
    // "app.quit" and the like: the default menu's own actions.
    const std::string_view name =
        std::string_view(entry->action).substr(entry->action.find('.') + 1);
    const std::string action(name);
    g_action_group_activate_action(G_ACTION_GROUP(menus.app), action.c_str(), nullptr);
    return;
  }
  menus.events.emit_to(entry->owner, "menu", entry->id);
}

void show_menubars(WindowsRoom& windows, Menus& menus) {
  windows.on_window_built([&menus](WindowState& window) {
    window.document_end.subscribe([&menus, label = window.label](const DocumentEnd& end) {
      if (end.why == DocumentEnd::Why::window_destroyed) menus.menubar_of_window.erase(label);
    });
    // The default menubar shows until a page sets a menu of its own.
    window.menubar_display = make_menubar(menus, window.label);
  });
}

}  // namespace taverix::shell
