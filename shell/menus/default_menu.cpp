// The default application menu, described once: its actions, the keys bound
// to them, and the submenus with their items. The menubar (a GMenu over the
// application's actions), the entries of create_default and the default
// menu's lines of the shortcuts window are all made from this description.

#include "shell/menus/default_menu.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/expected.hpp"
#include "shell/menus/display.hpp"
#include "shell/resources/table.hpp"
#include "shell/windows/geometry.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {
namespace {

// ------------------------------------------------------------------ actions

void each_window(Menus& menus, void (*f)(GtkWindow*)) {
  for (auto& [label, w] : menus.windows.all()) f(w.window);
}

template <void (*F)(GtkWindow*)>
void on_active_window(Menus& menus) {
  if (WindowState* w = menus.windows.active_window()) F(w->window);
}

void about(Menus& menus) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), menus.context.package.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog),
                               menus.context.package.version.core_text().c_str());
  if (WindowState* w = menus.windows.active_window())
    gtk_window_set_transient_for(GTK_WINDOW(dialog), w->window);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

template <const char* Command>
void editing(Menus& menus) {
  if (WindowState* w = menus.windows.active_window())
    webkit_web_view_execute_editing_command(w->web_view, Command);
}

constexpr char undo_command[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char redo_command[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char cut_command[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char copy_command[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char paste_command[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char select_all_command[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void toggle_fullscreen(GtkWindow* window) {
  if (has_window_state(window, GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

// ------------------------------------------------------------- description

// An action of the application, "app.<name>", that the menu's items run.
struct Action {
  std::string_view name;
  void (*activate)(Menus&);  // none: its items show, disabled
  // Bound by the application. The menubar shows the first one from the
  // binding; the page's copy of the menu does not carry them.
  std::vector<Accelerator> keys = {};
};

const std::vector<Action>& actions() {
  static const std::vector<Action> table = {
      {"about", about},
      {"services", nullptr},
      {"hide",
       [](Menus& m) { each_window(m, gtk_window_iconify); },
       {{.control = true, .key = "h"}}},
      {"hide-others", nullptr},
      {"quit",
       [](Menus& m) { g_application_quit(G_APPLICATION(m.app)); },
       {{.control = true, .key = "q"}}},
      {"close-window", on_active_window<gtk_window_close>, {{.control = true, .key = "w"}}},
      {"undo", editing<undo_command>},
      {"redo", editing<redo_command>},
      {"cut", editing<cut_command>},
      {"copy", editing<copy_command>},
      {"paste", editing<paste_command>},
      {"select-all", editing<select_all_command>},
      {"toggle-fullscreen",
       on_active_window<toggle_fullscreen>,
       {{.key = "F11"}, {.control = true, .super = true, .key = "f"}}},
      {"minimize", on_active_window<gtk_window_iconify>, {{.control = true, .key = "m"}}},
      {"zoom", on_active_window<toggle_maximized>},
  };
  return table;
}

const Action* find_action(std::string_view name) {
  for (const Action& action : actions())
    if (action.name == name) return &action;
  return nullptr;
}

struct Item {
  std::string_view label;  // "_" marks the mnemonic
  std::string_view action;
  // The accelerator written beside the item, which the page's copy of the
  // menu carries too (GTK binds it to the action when the menubar is set).
  std::optional<Accelerator> shown = std::nullopt;
  bool with_app_name = false;  // the label ends in the application's name
};

// A submenu's items come in groups, drawn with separators between them.
struct Submenu {
  std::string_view title;  // "_" marks the access key; empty: the app's package name
  std::vector<std::vector<Item>> groups;
  // The Help menu: the menubar adds the desktop's own entries at its end
  // (shortcuts.hpp), as the system does elsewhere; create_default's copy
  // has the application's items alone.
  bool help = false;
};

const std::vector<Submenu>& submenus() {
  // Every title and item has an access key ("_"), unique within its menu: a
  // title's is Alt+letter from the window, an item's is its letter while
  // the menu is open. The application menu's title is its name, with the
  // first letter as its key.
  static const std::vector<Submenu> table = {
      {"",
       {{{"_About", "about", std::nullopt, true}},
        {{"_Services", "services"}},
        {{"_Hide", "hide", std::nullopt, true},
         {"Hide _Others", "hide-others", Accelerator{.control = true, .alt = true, .key = "h"}}},
        {{"_Quit", "quit", std::nullopt, true}}}},
      {"_File", {{{"C_lose Window", "close-window"}}}},
      {"_Edit",
       {{{"_Undo", "undo", Accelerator{.control = true, .key = "z"}},
         {"_Redo", "redo", Accelerator{.control = true, .shift = true, .key = "z"}}},
        {{"Cu_t", "cut", Accelerator{.control = true, .key = "x"}},
         {"_Copy", "copy", Accelerator{.control = true, .key = "c"}},
         {"_Paste", "paste", Accelerator{.control = true, .key = "v"}},
         {"Select _All", "select-all", Accelerator{.control = true, .key = "a"}}}}},
      {"_View", {{{"Toggle _Full Screen", "toggle-fullscreen"}}}},
      {"_Window",
       {{{"_Minimize", "minimize"}, {"_Zoom", "zoom"}}, {{"C_lose Window", "close-window"}}}},
      {"_Help", {}, true},
  };
  return table;
}

// ------------------------------------------------------------------ reading

// "About", "Hide" and "Quit" carry the application name as the system
// reports it for this process. Labels keep their "_" marks; an underscore
// of a name is doubled, so it shows as itself.
struct Names {
  std::string package;
  std::string application;

  explicit Names(const Menus& menus) : package(menus.context.package.name) {
    const char* name = g_get_application_name();
    application = name != nullptr ? name : "";
  }
  std::string title(const Submenu& submenu) const {
    return submenu.title.empty() ? "_" + literal_label(package) : std::string(submenu.title);
  }
  std::string label(const Item& item) const {
    std::string text(item.label);
    if (item.with_app_name) text += " " + literal_label(application);
    return text;
  }
};

std::string detailed(std::string_view action) { return "app." + std::string(action); }

bool enabled(std::string_view action) {
  const Action* a = find_action(action);
  return a != nullptr && a->activate != nullptr;
}

// "C_lose Window" -> "Close Window"; "__" stays one underscore.
std::string without_mnemonic(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_' && i + 1 < label.size()) ++i;
    out += label[i];
  }
  return out;
}

// ------------------------------------------------------------------ menubar

void add_actions(Menus& menus) {
  GActionMap* map = G_ACTION_MAP(menus.app);
  Menus* raw = &menus;
  for (const Action& a : actions()) {
    const std::string name(a.name);
    auto action = adopt(g_simple_action_new(name.c_str(), nullptr));
    g_simple_action_set_enabled(action.get(), a.activate != nullptr);
    if (a.activate != nullptr) {
      auto activate = a.activate;
      connect<void(GSimpleAction*, GVariant*)>(
          action.get(), "activate", [raw, activate](GSimpleAction*, GVariant*) { activate(*raw); });
    }
    g_action_map_add_action(map, G_ACTION(action.get()));
    if (a.keys.empty()) continue;
    std::vector<std::string> keys;
    for (const Accelerator& key : a.keys) keys.push_back(key.gtk());
    std::vector<const char*> texts;
    for (const std::string& key : keys) texts.push_back(key.c_str());
    texts.push_back(nullptr);
    gtk_application_set_accels_for_action(menus.app, detailed(a.name).c_str(), texts.data());
  }
}

Ref<GMenu> menu_of(const Submenu& submenu, const Names& names) {
  const auto append = [&](GMenu* menu, const Item& i) {
    auto item = adopt(g_menu_item_new(names.label(i).c_str(), detailed(i.action).c_str()));
    if (i.shown) g_menu_item_set_attribute(item.get(), "accel", "s", i.shown->gtk().c_str());
    g_menu_append_item(menu, item.get());
  };
  auto menu = adopt(g_menu_new());
  // One group is the menu's items; more are one section each.
  if (submenu.groups.size() == 1) {
    for (const Item& item : submenu.groups.front()) append(menu.get(), item);
    return menu;
  }
  for (const auto& group : submenu.groups) {
    auto section = adopt(g_menu_new());
    for (const Item& item : group) append(section.get(), item);
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
  }
  return menu;
}

}  // namespace

Ref<GMenuModel> build_default_menu(Menus& menus) {
  add_actions(menus);
  const Names names(menus);
  auto bar = adopt(g_menu_new());
  for (const Submenu& submenu : submenus()) {
    auto menu = menu_of(submenu, names);
    if (submenu.help) append_help_entries(menu.get());
    g_menu_append_submenu(bar.get(), names.title(submenu).c_str(), G_MENU_MODEL(menu.get()));
  }
  return Ref<GMenuModel>(G_MENU_MODEL(bar.release()));
}

void add_default_menu_shortcuts(const Menus& menus, ShortcutList& list) {
  const Names names(menus);
  for (const Submenu& submenu : submenus()) {
    const std::string title = without_mnemonic(names.title(submenu));
    for (const auto& group : submenu.groups) {
      for (const Item& item : group) {
        // The one written beside the item first, as the menubar shows it.
        std::vector<std::string> keys;
        if (item.shown) keys.push_back(item.shown->gtk());
        if (const Action* action = find_action(item.action))
          for (const Accelerator& key : action->keys) keys.push_back(key.gtk());
        list.add(title, {without_mnemonic(names.label(item)), std::move(keys)});
      }
    }
  }
}

std::expected<std::shared_ptr<MenuEntry>, std::string> default_menu_entries(
    Menus& menus, const std::string& owner) {
  std::vector<std::int64_t> made;
  // A new entry in the resource table, with an id made up for it.
  const auto add = [&](MenuEntry::Type type,
                       std::string text) -> std::expected<std::shared_ptr<MenuEntry>, std::string> {
    auto entry = std::make_shared<MenuEntry>();
    entry->type = type;
    entry->text = std::move(text);
    TAVERIX_TRY(rid, menus.resources.add(owner, entry));
    made.push_back(rid);
    entry->rid = rid;
    entry->owner = owner;
    entry->id =
        std::string(type == MenuEntry::Type::menu ? "menu-" : "item-") + std::to_string(rid);
    return entry;
  };
  const Names names(menus);
  const auto fill = [&]() -> std::expected<std::shared_ptr<MenuEntry>, std::string> {
    auto root = add(MenuEntry::Type::menu, "");
    if (!root) return root;
    for (const Submenu& submenu : submenus()) {
      auto sub = add(MenuEntry::Type::submenu, without_mnemonic(names.title(submenu)));
      if (!sub) return sub;
      (*root)->items.push_back(*sub);
      for (const auto& group : submenu.groups) {
        if (!(*sub)->items.empty()) {
          auto separator = add(MenuEntry::Type::separator, "");
          if (!separator) return separator;
          (*sub)->items.push_back(*separator);
        }
        for (const Item& item : group) {
          auto made_entry = add(MenuEntry::Type::item, without_mnemonic(names.label(item)));
          if (!made_entry) return made_entry;
          (*made_entry)->action = detailed(item.action);
          (*made_entry)->enabled = enabled(item.action);
          (*made_entry)->accelerator = item.shown;
          (*sub)->items.push_back(*made_entry);
        }
      }
    }
    return root;
  };
  auto root = fill();
  if (!root)
    for (auto rid = made.rbegin(); rid != made.rend(); ++rid) menus.resources.close(*rid, owner);
  return root;
}

}  // namespace taverix::shell
