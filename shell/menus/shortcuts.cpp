// The Help menu's "Keyboard Shortcuts": the entry the menubar shows, the
// window's action behind it and Ctrl+?, and the GtkShortcutsWindow it opens,
// made each time from the menus the window has then (the page's menubar
// when one shows, the default menu's keys, which the application binds for
// every window, and this entry's own).

#include "shell/menus/shortcuts.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "shell/menus/default_menu.hpp"
#include "shell/menus/display.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

constexpr char entry_label[] = "_Keyboard Shortcuts";
constexpr char window_title[] = "Keyboard Shortcuts";
constexpr char action_name[] = "keyboard-shortcuts";
constexpr char detailed_action[] = "win.keyboard-shortcuts";
// GTK's key for an application's shortcuts window: Ctrl+? (Ctrl+Shift+/ on
// most layouts).
constexpr char accelerator[] = "<Primary>question";

// ------------------------------------------------------------- page menus

// What runs an item of a page menu: the accelerator it carries, then, for an
// item of create_default's copy, the keys its native action is bound to.
std::vector<std::string> accelerators_of(GtkApplication* app, const MenuEntry& item) {
  std::vector<std::string> keys;
  if (item.accelerator) keys.push_back(item.accelerator->gtk());
  if (item.action.empty()) return keys;
  const std::unique_ptr<char*, FreeWith<g_strfreev>> bound(
      gtk_application_get_accels_for_action(app, item.action.c_str()));
  for (char** key = bound.get(); key != nullptr && *key != nullptr; ++key) keys.emplace_back(*key);
  return keys;
}

// The items of `menu` (a submenu of the menubar, or one inside it, whose
// items read "<path>Item") into the group `group`. A page's texts are
// literal: they carry no mnemonic marks to take out.
void add_items(GtkApplication* app, const MenuEntry& menu, const std::string& group,
               const std::string& path, ShortcutList& list) {
  for (const auto& item : menu.items) {
    if (item->closed()) continue;
    switch (item->type) {
      case MenuEntry::Type::submenu:
        add_items(app, *item, group, path + item->text + " \u203a ", list);
        break;
      case MenuEntry::Type::item:
      case MenuEntry::Type::check:
        list.add(group, {path + item->text, accelerators_of(app, *item)});
        break;
      case MenuEntry::Type::menu:
      case MenuEntry::Type::separator:
        break;
    }
  }
}

// A page menubar's accelerators, by its submenus; items on the bar itself go
// in a group without a title.
void add_page_menu_shortcuts(GtkApplication* app, const MenuEntry& bar, ShortcutList& list) {
  for (const auto& entry : bar.items) {
    if (entry->closed()) continue;
    if (entry->type == MenuEntry::Type::submenu) {
      add_items(app, *entry, entry->text, "", list);
    } else if (entry->type == MenuEntry::Type::item || entry->type == MenuEntry::Type::check) {
      list.add("", {entry->text, accelerators_of(app, *entry)});
    }
  }
}

// ----------------------------------------------------------------- window

std::string joined(const std::vector<std::string>& keys, std::string_view between) {
  std::string out;
  for (const std::string& key : keys) out += (out.empty() ? "" : std::string(between)) + key;
  return out;
}

// The keys as a person reads them: "Ctrl+W", "F11 or Ctrl+Super+F".
std::string spoken(const std::vector<std::string>& keys) {
  std::vector<std::string> labels;
  for (const std::string& key : keys) {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(key.c_str(), &keyval, &mods);
    const GChars label(gtk_accelerator_get_label(keyval, mods));
    labels.emplace_back(label.get());
  }
  return joined(labels, " or ");
}

// What a screen reader says of a group (its submenu's title) and of a
// shortcut (its label, with its keys as the description): GTK names neither
// object, leaving only the loose labels inside them (the keys one label per
// key, "+" between them).
void describe(GtkWidget* widget, const std::string& name, const std::string& description = {}) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!name.empty()) atk_object_set_name(accessible, name.c_str());
  if (!description.empty()) atk_object_set_description(accessible, description.c_str());
}

// How many lines a column of the section holds (a shortcut's and a group
// title's one each): the fewest with which GTK's filling of columns in
// order puts every group in the two columns of one page, so nothing hides
// behind a page switcher; at most `tallest`, past which the window would
// outgrow a small screen and GTK goes on to more pages.
int column_height(const ShortcutList& list) {
  constexpr int tallest = 16;
  std::vector<int> heights;
  for (const ShortcutGroup& group : list.groups())
    heights.push_back(static_cast<int>(group.shortcuts.size()) + 1);
  const auto columns = [&](int height) {
    int count = 0;
    int filled = height;
    for (const int h : heights) {
      if (filled + h > height) ++count, filled = 0;
      filled += h;
    }
    return count;
  };
  int height = heights.empty() ? 1 : std::ranges::max(heights);
  while (height < tallest && columns(height) > 2) ++height;
  return height;
}

// A new shortcuts window for `parent` listing `list`, not shown yet; GTK's
// list of toplevels owns it.
GtkWidget* shortcuts_window(const ShortcutList& list, GtkWindow* parent) {
  auto* window = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "title", window_title,
                                         "transient-for", parent, "destroy-with-parent", TRUE,
                                         "window-position", GTK_WIN_POS_CENTER_ON_PARENT, nullptr));
  auto* section = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts",
                                          "title", window_title, "max-height", column_height(list),
                                          "visible", TRUE, nullptr));
  for (const ShortcutGroup& group : list.groups()) {
    auto* box = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", group.title.c_str(),
                                        "visible", TRUE, nullptr));
    describe(box, group.title);
    for (const Shortcut& shortcut : group.shortcuts) {
      const std::string keys = joined(shortcut.accelerators, " ");
      auto* line =
          GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title", shortcut.title.c_str(),
                                  "accelerator", keys.c_str(), "visible", TRUE, nullptr));
      describe(line, shortcut.title, spoken(shortcut.accelerators));
      gtk_container_add(GTK_CONTAINER(box), line);
    }
    gtk_container_add(GTK_CONTAINER(section), box);
  }
  gtk_container_add(GTK_CONTAINER(window), section);
  // GTK lays the groups out in columns only once the window maps, so the
  // window grows after it was placed: it is centred on its parent again
  // whenever its size changes.
  connect<void(GtkWidget*, GdkRectangle*)>(
      window, "size-allocate", [last = std::pair{0, 0}](GtkWidget* widget, GdkRectangle*) mutable {
        GtkWindow* self = GTK_WINDOW(widget);
        GtkWindow* parent = gtk_window_get_transient_for(self);
        std::pair<int, int> size;
        gtk_window_get_size(self, &size.first, &size.second);
        if (parent == nullptr || size == last) return;
        last = size;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(parent, &x, &y);
        gtk_window_get_size(parent, &width, &height);
        gtk_window_move(self, x + (width - size.first) / 2, y + (height - size.second) / 2);
      });
  return window;
}

// A window's shortcuts window: at most one open at a time. Held by the
// window's action, so it goes with the window; the shortcuts window itself
// is destroyed with its parent.
class Opener : public std::enable_shared_from_this<Opener> {
 public:
  Opener(Menus& menus, std::string label) : menus_(menus), label_(std::move(label)) {}

  // Opens the shortcuts of the window's menus as they are now; one already
  // open (from before a page changed its menubar, say) is replaced.
  void open() {
    WindowState* parent = menus_.windows.window(label_);
    if (parent == nullptr) return;
    if (auto before = std::move(shown_)) gtk_widget_destroy(before.get());

    ShortcutList list;
    if (auto page = menus_.menubar_for(label_)) add_page_menu_shortcuts(menus_.app, *page, list);
    add_default_menu_shortcuts(menus_, list);
    list.add(help_menu_title, {window_title, {accelerator}});

    shown_ = retain(shortcuts_window(list, parent->window));
    std::weak_ptr<Opener> weak = weak_from_this();
    connect<void(GtkWidget*)>(shown_.get(), "destroy", [weak](GtkWidget* window) {
      if (auto self = weak.lock(); self && self->shown_.get() == window) self->shown_.reset();
    });
    gtk_window_present(GTK_WINDOW(shown_.get()));
  }

 private:
  Menus& menus_;
  std::string label_;
  Ref<GtkWidget> shown_;  // the shortcuts window open now
};

}  // namespace

void ShortcutList::add(std::string_view group, Shortcut shortcut) {
  // One text per key, however it was written ("<Control>h", "<Primary>h"),
  // and each key once.
  std::vector<std::string> keys;
  for (const std::string& key : shortcut.accelerators) {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(key.c_str(), &keyval, &mods);
    if (keyval == 0) continue;
    const GChars name(gtk_accelerator_name(keyval, mods));
    if (std::ranges::find(keys, name.get()) == keys.end()) keys.emplace_back(name.get());
  }
  if (keys.empty()) return;
  shortcut.accelerators = std::move(keys);
  auto it = std::ranges::find(groups_, group, &ShortcutGroup::title);
  if (it == groups_.end())
    it = groups_.insert(groups_.end(), ShortcutGroup{std::string(group), {}});
  if (std::ranges::find(it->shortcuts, shortcut) == it->shortcuts.end())
    it->shortcuts.push_back(std::move(shortcut));
}

void append_help_entries(GMenu* help) {
  auto section = adopt(g_menu_new());
  g_menu_append(section.get(), entry_label, detailed_action);
  g_menu_append_section(help, nullptr, G_MENU_MODEL(section.get()));
}

void add_keyboard_shortcuts(Menus& menus, const std::string& window_label) {
  WindowState* window = menus.windows.window(window_label);
  if (window == nullptr) return;
  auto opener = std::make_shared<Opener>(menus, window_label);
  auto action = adopt(g_simple_action_new(action_name, nullptr));
  connect<void(GSimpleAction*, GVariant*)>(action.get(), "activate",
                                           [opener](GSimpleAction*, GVariant*) { opener->open(); });
  g_action_map_add_action(G_ACTION_MAP(window->window), G_ACTION(action.get()));
  // The same key in every window, whichever menubar shows.
  const char* keys[] = {accelerator, nullptr};
  gtk_application_set_accels_for_action(menus.app, detailed_action, keys);
}

}  // namespace taverix::shell
