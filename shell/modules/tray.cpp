// plugin:tray|* -- tray icons: an icon, title, tooltip and menu of the page's
// shown by the desktop's tray host (a StatusNotifierItem on the session bus,
// tray/), and the host's clicks told to the page as `tray` events. Each icon is
// a resource of the document that made it and leaves the panel with it.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "shell/app_folders.hpp"
#include "shell/context.hpp"
#include "shell/events/hub.hpp"
#include "shell/events/window_events.hpp"
#include "shell/menus/display.hpp"
#include "shell/modules/tables.hpp"
#include "shell/modules/targets.hpp"
#include "shell/present.hpp"
#include "shell/resources/table.hpp"
#include "shell/tray/dbus_menu.hpp"
#include "shell/tray/status_item.hpp"

namespace taverix::shell {
namespace {

using Call = CallOf<TrayModule>;

using nlohmann::json;

struct Tray final : Resource {
  std::string_view kind() const override { return "tray"; }
  // Off the bus at once: hosts drop the icon.
  void on_close() noexcept override {
    item.reset();
    menu.reset();
    menu_focus.reset();
  }

  std::string owner;
  std::string id;
  bool show_menu_on_left_click = true;
  std::optional<std::string> temp_dir;
  std::shared_ptr<tray::TrayMenu> menu;
  std::unique_ptr<tray::StatusItem> item;
  // Held while the panel shows the icon's menu, which takes the window's
  // focus (events/window_events.hpp).
  FocusHold::Token menu_focus;
  // The last primary click, to tell a double click.
  gint64 last_click_us = 0;
  int last_x = 0;
  int last_y = 0;
};

std::string owner_of(const Call& call) { return std::string(call.invocation.webview_label); }

template <typename T>
std::unexpected<CommandError> failed(T&& text) {
  return std::unexpected(CommandError{std::string(std::forward<T>(text))});
}

// The icon an `icon` argument names (an image rid; absent or null: none), as
// the pixels the host gets: a copy, so the image may be closed afterwards.
std::expected<std::optional<tray::Pixmap>, CommandError> icon_arg(Call& call) {
  TAVERIX_TRY(image, call.args.optional_resource<Image>("icon", call.state.resources));
  if (!image) return std::optional<tray::Pixmap>();
  return std::optional<tray::Pixmap>(tray::to_pixmap(*image));
}

std::shared_ptr<Tray> tray_with_id(const Call& call, std::string_view id) {
  std::shared_ptr<Tray> found;
  call.state.resources.each(call.invocation.webview_label, [&](std::int64_t rid, Resource&) {
    if (found) return;
    auto tray = call.state.resources.find<Tray>(rid, call.invocation.webview_label);
    if (tray && tray->id == id) found = std::move(tray);
  });
  return found;
}

std::string default_title(const Call& call) { return call.state.context.identity.product_name; }

// A host's click as `tray` events to the page: "click", and "double-click"
// too for a second primary click within the desktop's double-click time and
// distance.
void tell_click(EventHub& events, Tray& tray, tray::Button button, int x, int y) {
  const char* name = button == tray::Button::left     ? "Left"
                     : button == tray::Button::middle ? "Middle"
                                                      : "Right";
  const auto event = [&](const char* kind) {
    return json{
        {"id", tray.id}, {"kind", kind}, {"button", name}, {"position", {{"x", x}, {"y", y}}}};
  };
  events.emit_to(tray.owner, "tray", event("click"));
  if (button != tray::Button::left) return;

  int time_ms = 400;
  int distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &time_ms, "gtk-double-click-distance",
                 &distance, nullptr);
  const gint64 now = g_get_monotonic_time();
  if (tray.last_click_us != 0 && now - tray.last_click_us <= gint64{time_ms} * 1000 &&
      std::abs(gint64{x} - tray.last_x) <= distance &&
      std::abs(gint64{y} - tray.last_y) <= distance) {
    events.emit_to(tray.owner, "tray", event("double-click"));
    tray.last_click_us = 0;  // a third click starts over
    return;
  }
  tray.last_click_us = now;
  tray.last_x = x;
  tray.last_y = y;
}

int next_number() {
  static int count = 0;
  return ++count;
}

// ------------------------------------------------------------- new, by id

CommandResult make(Call& call) {
  TAVERIX_TRY(id, call.args.optional<std::string>("id"));
  if (id && id->empty()) return std::unexpected(call.args.invalid("id", "must not be empty"));
  TAVERIX_TRY(icon, icon_arg(call));
  TAVERIX_TRY(menu,
              holding_items(call.args.optional_resource<MenuEntry>("menu", call.state.resources)));
  TAVERIX_TRY(tooltip, call.args.optional<std::string>("tooltip"));
  TAVERIX_TRY(title, call.args.optional<std::string>("title"));
  TAVERIX_TRY(show_menu, call.args.optional<bool>("showMenuOnLeftClick"));
  if (id && tray_with_id(call, *id))
    return failed("a tray icon with id `" + *id + "` already exists");

  auto tray = std::make_shared<Tray>();
  tray->owner = owner_of(call);
  tray->show_menu_on_left_click = show_menu.value_or(true);
  auto rid = call.state.resources.add(tray->owner, tray);
  if (!rid) return failed(std::move(rid.error()));
  if (id) {
    tray->id = std::move(*id);
  } else {
    for (std::int64_t n = *rid; tray->id.empty() || tray_with_id(call, tray->id) != tray; ++n)
      tray->id = "tray-" + std::to_string(n);
  }

  const int number = next_number();
  const std::weak_ptr<Tray> weak = tray;
  tray->menu = tray::make_tray_menu(
      call.state.menus, "/com/taverix/desktop/TrayMenu" + std::to_string(number), [weak] {
        // Its menu was closed: the icon goes on without one.
        if (auto alive = weak.lock(); alive && alive->item)
          alive->item->set_menu(false, alive->show_menu_on_left_click);
      });
  tray->menu->show(std::move(menu));
  tray::Look look{tray->id,
                  title.value_or(default_title(call)),
                  tooltip.value_or(""),
                  std::move(icon),
                  true,
                  tray->menu->has_menu(),
                  tray->show_menu_on_left_click};
  tray->item = std::make_unique<tray::StatusItem>(
      number, std::move(look), tray->menu->path(),
      [&state = call.state, weak](tray::Button button, int x, int y, const std::string& token) {
        auto alive = weak.lock();
        if (!alive || alive->closed()) return;
        // Activating the icon brings the app back: the window focused last
        // comes forward (shown, de-iconified, raised and focused as far as
        // the window manager allows, with the host's token when it gave
        // one, else as asked for by the click on the host), and the page
        // hears the click.
        if (button == tray::Button::left)
          if (WindowState* window = state.windows.active_window())
            present_window(window->window, {.startup_id = {}, .activation_token = token},
                           Asker::click_elsewhere);
        tell_click(state.events, *alive, button, x, y);
      },
      [&state = call.state, weak](bool shown) {
        auto alive = weak.lock();
        if (!alive || alive->closed()) return;
        if (!shown)
          alive->menu_focus.reset();
        else if (!alive->menu_focus)
          alive->menu_focus = state.focus_hold.hold();
      });
  return json{{"rid", *rid}, {"id", tray->id}};
}

CommandResult get_by_id(Call& call) {
  TAVERIX_TRY(id, call.args.required<std::string>("id"));
  const auto tray = tray_with_id(call, id);
  if (!tray) return nullptr;
  return call.state.resources.rid_of(tray.get());
}

CommandResult remove_by_id(Call& call) {
  TAVERIX_TRY(id, call.args.required<std::string>("id"));
  const auto tray = tray_with_id(call, id);
  if (!tray) return false;
  return call.state.resources.close(call.state.resources.rid_of(tray.get()), owner_of(call));
}

// ------------------------------------------------------------ what it shows

CommandResult set_icon(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(icon, icon_arg(call));
  tray->item->set_icon(std::move(icon));
  return nullptr;
}

// Template icons (drawn in the panel's own colour) are another platform's;
// here the icon is shown as it is.
CommandResult set_icon_with_as_template(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(icon, icon_arg(call));
  TAVERIX_CHECK(call.args.required<bool>("asTemplate"));
  tray->item->set_icon(std::move(icon));
  return nullptr;
}

CommandResult set_icon_as_template(Call& call) {
  TAVERIX_CHECK(call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_CHECK(call.args.required<bool>("asTemplate"));
  return nullptr;
}

CommandResult set_menu(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(menu,
              holding_items(call.args.optional_resource<MenuEntry>("menu", call.state.resources)));
  Tray& t = *tray;
  t.menu->show(std::move(menu));
  t.item->set_menu(t.menu->has_menu(), t.show_menu_on_left_click);
  return nullptr;
}

CommandResult set_show_menu_on_left_click(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(enabled, call.args.required<bool>("enabled"));
  Tray& t = *tray;
  t.show_menu_on_left_click = enabled;
  t.item->set_menu(t.menu->has_menu(), t.show_menu_on_left_click);
  return nullptr;
}

CommandResult set_title(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(title, call.args.optional<std::string>("title"));
  tray->item->set_title(title.value_or(default_title(call)));
  return nullptr;
}

CommandResult set_tooltip(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(tooltip, call.args.optional<std::string>("tooltip"));
  tray->item->set_tooltip(tooltip.value_or(""));
  return nullptr;
}

CommandResult set_visible(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(visible, call.args.required<bool>("visible"));
  tray->item->set_active(visible);
  return nullptr;
}

// ------------------------------------------------------------- temp folder

// Icons go to hosts as pixels over the bus, so no file is written; the
// folder is checked and kept for what may need one.
CommandResult set_temp_dir_path(Call& call) {
  TAVERIX_TRY(tray, call.args.resource<Tray>("rid", call.state.resources));
  TAVERIX_TRY(path, call.args.optional<std::string>("path"));
  if (!path) {
    tray->temp_dir.reset();
    return nullptr;
  }
  if (!path->starts_with('/'))
    return std::unexpected(call.args.invalid("path", "expected an absolute path"));
  auto target =
      contained_path(*path, call.state.folders.temporary(), PathNeed::any, FolderItself::included);
  if (!target)
    return std::unexpected(call.args.invalid(
        "path", "`" + *path + "` is outside the app's cache folder and runtime folder"));
  tray->temp_dir = std::move(*target);
  return nullptr;
}

constexpr CommandOf<TrayModule> commands[] = {
    {"get_by_id", get_by_id},
    {"new", make},
    {"remove_by_id", remove_by_id},
    {"set_icon", set_icon},
    {"set_icon_as_template", set_icon_as_template},
    {"set_icon_with_as_template", set_icon_with_as_template},
    {"set_menu", set_menu},
    {"set_show_menu_on_left_click", set_show_menu_on_left_click},
    {"set_temp_dir_path", set_temp_dir_path},
    {"set_title", set_title},
    {"set_tooltip", set_tooltip},
    {"set_visible", set_visible},
};

}  // namespace

extern const ModuleTable<TrayModule> tray_module{"tray", commands};

}  // namespace taverix::shell
