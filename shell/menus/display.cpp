#include "shell/menus/display.hpp"

#include "shell/state.hpp"

namespace taverix::shell {

void add_menu_display(AppState& state, const std::shared_ptr<MenuDisplay>& display) {
  std::erase_if(state.menu_displays, [](const auto& weak) { return weak.expired(); });
  state.menu_displays.push_back(display);
}

void menus_changed(AppState& state) {
  if (state.menus_refresh != 0) return;
  state.menus_refresh = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto& state = *static_cast<AppState*>(data);
        state.menus_refresh = 0;
        // A display's refresh may add or drop displays: work on a copy.
        const auto displays = state.menu_displays;
        for (const auto& weak : displays)
          if (auto display = weak.lock()) display->refresh();
        std::erase_if(state.menu_displays, [](const auto& weak) { return weak.expired(); });
        return G_SOURCE_REMOVE;
      },
      &state, nullptr);
}

void activate_entry(AppState& state, const std::shared_ptr<MenuEntry>& entry) {
  if (!entry || entry->closed() || !entry->enabled) return;
  if (entry->type == MenuEntry::Type::check) {
    entry->checked = !entry->checked;
    menus_changed(state);
  }
  if (!entry->action.empty()) {
    // "app.quit" and the like: the default menu's own actions.
    const std::string_view name =
        std::string_view(entry->action).substr(entry->action.find('.') + 1);
    const std::string action(name);
    g_action_group_activate_action(G_ACTION_GROUP(state.gtk_app.get()), action.c_str(), nullptr);
    return;
  }
  state.events.emit_to(entry->owner, "menu", entry->id);
}

}  // namespace taverix::shell
