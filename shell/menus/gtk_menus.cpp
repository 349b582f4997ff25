// The page's menus in GTK: a menu tree becomes a GMenu model with one action
// per item; the window's menubar follows the page's menus as they change;
// popups show a menu as a context menu.

#include "shell/menus/gtk_menus.hpp"

#include "shell/events/window_events.hpp"
#include "shell/menus/shortcuts.hpp"
#include "shell/resources/image_codec.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

// A menu item's icon: the page's image at menu size.
Ref<GdkPixbuf> pixbuf_of(const Image& image) {
  // An image without pixels gives an empty Ref, and add_item() then sets no icon.
  if (image.width == 0 || image.height == 0) return {};
  const Image icon = fit_within(image, max_menu_icon_side);
  // g_bytes_new copies the pixels, so the pixbuf stays valid after `icon` goes out of scope. A row
  // is width * 4 bytes of RGBA: 16 pixels make 64 bytes.
  auto bytes = GBytesPtr(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

struct Builder {
  Menus& menus;
  const char* prefix;
  BuiltMenu& out;

  void add_item(GMenu* section, const std::shared_ptr<MenuEntry>& entry) {
    std::string detailed;
    if (!entry->action.empty()) {
      detailed = entry->action;
    } else {
      const std::string name = "i" + std::to_string(entry->rid);
      detailed = std::string(prefix) + "." + name;
      Ref<GSimpleAction> action =
          entry->type == MenuEntry::Type::check
              ? adopt(g_simple_action_new_stateful(name.c_str(), nullptr,
                                                   g_variant_new_boolean(entry->checked)))
              : adopt(g_simple_action_new(name.c_str(), nullptr));
      g_simple_action_set_enabled(action.get(), entry->enabled);
      Menus* raw = &menus;
      std::weak_ptr<MenuEntry> weak = entry;
      connect<void(GSimpleAction*, GVariant*)>(
          action.get(), "activate", [raw, weak](GSimpleAction* self, GVariant*) {
            auto target = weak.lock();
            if (!target || target->closed()) return;
            activate_entry(*raw, target);
            if (target->type == MenuEntry::Type::check)
              g_simple_action_set_state(self, g_variant_new_boolean(target->checked));
          });
      g_action_map_add_action(G_ACTION_MAP(out.actions.get()), G_ACTION(action.get()));
    }
    auto item = adopt(g_menu_item_new(literal_label(entry->text).c_str(), detailed.c_str()));
    if (entry->accelerator) {
      const std::string accel = entry->accelerator->gtk();
      g_menu_item_set_attribute(item.get(), "accel", "s", accel.c_str());
      if (entry->action.empty()) out.accels.emplace_back(detailed, accel);
    }
    if (entry->icon)
      if (auto pixbuf = pixbuf_of(*entry->icon))
        g_menu_item_set_icon(item.get(), G_ICON(pixbuf.get()));
    g_menu_append_item(section, item.get());
  }

  // Separators split a menu into sections, which is how GTK draws them.
  Ref<GMenu> menu_of(const MenuEntry& entry) {
    auto menu = adopt(g_menu_new());
    auto section = adopt(g_menu_new());
    // Closes the current section and opens a new one. An empty section is not added, so leading,
    // trailing and repeated separators leave no trace: A, separator, separator, B gives two
    // sections, A and B.
    const auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      section = adopt(g_menu_new());
    };
    for (const auto& item : entry.items) {
      if (item->closed()) continue;
      switch (item->type) {
        case MenuEntry::Type::separator:
          flush();
          break;
        case MenuEntry::Type::submenu: {
          auto sub = menu_of(*item);
          auto sub_item = adopt(
              g_menu_item_new_submenu(literal_label(item->text).c_str(), G_MENU_MODEL(sub.get())));
          g_menu_append_item(section.get(), sub_item.get());
          break;
        }
        case MenuEntry::Type::menu:
          break;  // never an item
        case MenuEntry::Type::item:
        case MenuEntry::Type::check:
          add_item(section.get(), item);
          break;
      }
    }
    // The items after the last separator are still in the open section.
    flush();
    return menu;
  }
};

// ------------------------------------------------------------------ menubar

// The menu of the menubar's submenu labelled `label`, if it has one.
Ref<GMenu> submenu_labelled(GMenuModel* bar, std::string_view label) {
  for (int s = 0; s < g_menu_model_get_n_items(bar); ++s) {
    auto section = adopt(g_menu_model_get_item_link(bar, s, G_MENU_LINK_SECTION));
    if (!section) continue;
    for (int i = 0; i < g_menu_model_get_n_items(section.get()); ++i) {
      char* raw = nullptr;
      if (!g_menu_model_get_item_attribute(section.get(), i, G_MENU_ATTRIBUTE_LABEL, "s", &raw))
        continue;
      const GChars text(raw);
      auto sub = adopt(g_menu_model_get_item_link(section.get(), i, G_MENU_LINK_SUBMENU));
      if (sub && G_IS_MENU(sub.get()) && text.get() == label)
        return Ref<GMenu>(G_MENU(sub.release()));
    }
  }
  return {};
}

class Menubar final : public MenuDisplay {
 public:
  // The window starts with the default menubar.
  Menubar(Menus& menus, std::string label)
      : menus_(menus),
        label_(std::move(label)),
        shown_(menus.default_menu.get()),
        shown_default_(true) {}

  void refresh() override {
    WindowState* window = menus_.windows.window(label_);
    if (window == nullptr || window->menubar_box == nullptr) return;
    const std::shared_ptr<MenuEntry> page = menus_.menubar_for(label_);

    // Accelerators of the menu shown before are let go.
    for (const auto& [action, accel] : accels_) {
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(menus_.app, action.c_str(), none);
    }
    accels_.clear();

    GMenuModel* model = menus_.default_menu.get();
    Ref<GMenu> page_model;
    if (page) {
      BuiltMenu built = build_menu(menus_, page, "page");
      // The desktop's entries go where the system puts its own on another
      // platform, at the end of the app's Help menu: here the page's submenu
      // titled "Help", as the default menu's Help has them. A page menubar
      // without one shows none; Ctrl+? opens the shortcuts all the same. The
      // page's own model stays as it set it.
      if (auto help = submenu_labelled(G_MENU_MODEL(built.model.get()), help_menu_title))
        append_help_entries(help.get());
      page_model = std::move(built.model);
      model = G_MENU_MODEL(page_model.get());
      gtk_widget_insert_action_group(GTK_WIDGET(window->window), "page",
                                     G_ACTION_GROUP(built.actions.get()));
      for (const auto& [action, accel] : built.accels) {
        const char* keys[] = {accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(menus_.app, action.c_str(), keys);
      }
      accels_ = std::move(built.accels);
    } else {
      gtk_widget_insert_action_group(GTK_WIDGET(window->window), "page", nullptr);
    }
    if (model == shown_ && page == nullptr && shown_default_) return;

    if (window->menubar_widget != nullptr) gtk_widget_destroy(window->menubar_widget);
    window->menubar_widget = nullptr;
    if (model != nullptr) window->menubar_widget = place_menubar(window->menubar_box, model);
    shown_ = model;
    shown_default_ = page == nullptr;
    page_model_ = std::move(page_model);
  }

 private:
  Menus& menus_;
  std::string label_;
  // The action and accelerator pairs now registered for this window's page menu, kept so that the
  // next refresh can remove them.
  std::vector<std::pair<std::string, std::string>> accels_;
  // Not owned: it points to the default menu or into page_model_.
  GMenuModel* shown_ = nullptr;
  bool shown_default_ = false;
  Ref<GMenu> page_model_;
};

// -------------------------------------------------------------------- popup

class Popup final : public MenuDisplay {
 public:
  Popup(std::shared_ptr<MenuEntry> root, GtkWidget* menu, FocusHold::Token focus)
      : root_(std::move(root)), menu_(menu), focus_(std::move(focus)) {}
  void refresh() override {
    // A menu closed while it shows goes away; other changes show next time.
    if (root_->closed() && menu_ != nullptr) gtk_menu_popdown(GTK_MENU(menu_));
  }
  void forget() {
    menu_ = nullptr;
    focus_.reset();
  }

 private:
  std::shared_ptr<MenuEntry> root_;
  GtkWidget* menu_;  // owned by the widget it is attached to
  // The window's focus, which the popup takes while it shows, is not the
  // page's news (window_events.hpp).
  FocusHold::Token focus_;
};

// GTK grabs the pointer and keyboard for a popup only with an event that
// started it; a page's call has none, so one is made up.
std::unique_ptr<GdkEvent, FreeWith<gdk_event_free>> trigger_event(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // A widget that is not realized has no GdkWindow. Null tells popup_menu() to give up.
  if (gdk == nullptr || pointer == nullptr) return nullptr;
  std::unique_ptr<GdkEvent, FreeWith<gdk_event_free>> event(gdk_event_new(GDK_BUTTON_PRESS));
  // gdk_event_free() drops a reference to the window, so the event must own one.
  event->button.window = static_cast<GdkWindow*>(g_object_ref(gdk));
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 3;
  gdk_event_set_device(event.get(), pointer);
  return event;
}

}  // namespace

BuiltMenu build_menu(Menus& menus, const std::shared_ptr<MenuEntry>& root, const char* prefix) {
  BuiltMenu out{{}, adopt(g_simple_action_group_new()), {}};
  Builder builder{menus, prefix, out};
  out.model = builder.menu_of(*root);
  return out;
}

std::shared_ptr<MenuDisplay> make_menubar(Menus& menus, const std::string& window_label) {
  auto display = std::make_shared<Menubar>(menus, window_label);
  menus.add_display(display);
  add_keyboard_shortcuts(menus, window_label);
  return display;
}

std::expected<void, std::string> popup_menu(Menus& menus, WindowState& window,
                                            const std::shared_ptr<MenuEntry>& menu,
                                            std::optional<std::pair<double, double>> at) {
  GtkWidget* view = GTK_WIDGET(window.web_view);
  auto trigger = trigger_event(view);
  if (!trigger) return std::unexpected("the display has no input seat to show a popup menu on");
  BuiltMenu built = build_menu(menus, menu, "popup");
  GtkWidget* widget = gtk_menu_new_from_model(G_MENU_MODEL(built.model.get()));
  gtk_widget_insert_action_group(widget, "popup", G_ACTION_GROUP(built.actions.get()));
  gtk_menu_attach_to_widget(GTK_MENU(widget), view, nullptr);

  auto display = std::make_shared<Popup>(menu, widget, menus.focus_hold.hold());
  menus.add_display(display);
  // The popup and what it holds live until it closes.
  connect<void(GtkMenuShell*)>(widget, "deactivate", [display](GtkMenuShell* shell) {
    display->forget();
    // Destroyed after the activation that closed it has run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) noexcept -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(data));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(shell), g_object_unref);
  });

  if (at) {
    // The page's viewport is the web view: its point, in the window.
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window.window), static_cast<int>(at->first),
                                     static_cast<int>(at->second), &x, &y);
    const GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(widget), gtk_widget_get_window(GTK_WIDGET(window.window)),
                           &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(widget), trigger.get());
  }
  // GTK leaves the menu hidden when it could not grab the seat for it.
  if (!gtk_widget_get_visible(widget)) {
    display->forget();
    gtk_widget_destroy(widget);
    return std::unexpected("the display did not let the popup menu take the input");
  }
  return {};
}

}  // namespace taverix::shell
