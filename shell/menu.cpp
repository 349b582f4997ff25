// The default application menu: six submenus whose items act on the app, the
// active window or the page in it.

#include "shell/menu.hpp"

#include "shell/state.hpp"

namespace taverix::shell {
namespace {

struct MenuAction {
  const char* name;  // "app.<name>"
  void (*activate)(AppState&);
  bool enabled = true;
};

void each_window(AppState& state, void (*f)(GtkWindow*)) {
  for (auto& [label, w] : state.windows) f(w.window);
}

void about(AppState& state) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), state.context->package.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog),
                               state.context->package.version.core_text().c_str());
  if (WindowState* w = state.active_window())
    gtk_window_set_transient_for(GTK_WINDOW(dialog), w->window);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

template <const char* Command>
void editing(AppState& state) {
  if (WindowState* w = state.active_window())
    webkit_web_view_execute_editing_command(w->web_view, Command);
}

constexpr char undo_command[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char redo_command[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char cut_command[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char copy_command[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char paste_command[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char select_all_command[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

bool has_state(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

const MenuAction actions[] = {
    {"about", about},
    {"services", nullptr, false},
    {"hide", [](AppState& s) { each_window(s, gtk_window_iconify); }},
    {"hide-others", nullptr, false},
    {"quit", [](AppState& s) { g_application_quit(G_APPLICATION(s.gtk_app.get())); }},
    {"close-window",
     [](AppState& s) {
       if (WindowState* w = s.active_window()) gtk_window_close(w->window);
     }},
    {"undo", editing<undo_command>},
    {"redo", editing<redo_command>},
    {"cut", editing<cut_command>},
    {"copy", editing<copy_command>},
    {"paste", editing<paste_command>},
    {"select-all", editing<select_all_command>},
    {"toggle-fullscreen",
     [](AppState& s) {
       if (WindowState* w = s.active_window()) {
         if (has_state(w->window, GDK_WINDOW_STATE_FULLSCREEN))
           gtk_window_unfullscreen(w->window);
         else
           gtk_window_fullscreen(w->window);
       }
     }},
    {"minimize",
     [](AppState& s) {
       if (WindowState* w = s.active_window()) gtk_window_iconify(w->window);
     }},
    {"zoom",
     [](AppState& s) {
       if (WindowState* w = s.active_window()) {
         if (has_state(w->window, GDK_WINDOW_STATE_MAXIMIZED))
           gtk_window_unmaximize(w->window);
         else
           gtk_window_maximize(w->window);
       }
     }},
};

// Accelerators bound by the app. The editing keys are only shown: the web
// view handles them itself, so the page sees them first.
struct Accel {
  const char* action;
  std::vector<const char*> keys;
};
const Accel bound_accels[] = {
    {"app.hide", {"<Primary>h"}},         {"app.quit", {"<Primary>q"}},
    {"app.close-window", {"<Primary>w"}}, {"app.toggle-fullscreen", {"F11", "<Primary><Super>f"}},
    {"app.minimize", {"<Primary>m"}},
};

void append(GMenu* menu, const char* label, const char* action, const char* accel = nullptr) {
  auto item = adopt(g_menu_item_new(label, action));
  if (accel != nullptr) g_menu_item_set_attribute(item.get(), "accel", "s", accel);
  g_menu_append_item(menu, item.get());
}

Ref<GMenu> section() { return adopt(g_menu_new()); }

void add_section(GMenu* menu, const Ref<GMenu>& s) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(s.get()));
}

}  // namespace

Ref<GMenuModel> build_default_menu(AppState& state) {
  GActionMap* map = G_ACTION_MAP(state.gtk_app.get());
  AppState* raw = &state;
  for (const MenuAction& a : actions) {
    auto action = adopt(g_simple_action_new(a.name, nullptr));
    g_simple_action_set_enabled(action.get(), a.enabled && a.activate != nullptr);
    if (a.activate != nullptr) {
      auto activate = a.activate;
      connect<void(GSimpleAction*, GVariant*)>(
          action.get(), "activate", [raw, activate](GSimpleAction*, GVariant*) { activate(*raw); });
    }
    g_action_map_add_action(map, G_ACTION(action.get()));
  }
  for (const Accel& accel : bound_accels) {
    std::vector<const char*> keys = accel.keys;
    keys.push_back(nullptr);
    gtk_application_set_accels_for_action(state.gtk_app.get(), accel.action, keys.data());
  }

  // "About", "Hide" and "Quit" carry the application name as the system
  // reports it for this process.
  const char* app_name = g_get_application_name();
  const std::string name = app_name != nullptr ? app_name : "";

  auto bar = adopt(g_menu_new());

  auto app_menu = adopt(g_menu_new());
  {
    auto s1 = section();
    append(s1.get(), ("About " + name).c_str(), "app.about");
    add_section(app_menu.get(), s1);
    auto s2 = section();
    append(s2.get(), "Services", "app.services");
    add_section(app_menu.get(), s2);
    auto s3 = section();
    append(s3.get(), ("Hide " + name).c_str(), "app.hide");
    append(s3.get(), "Hide Others", "app.hide-others", "<Primary><Alt>h");
    add_section(app_menu.get(), s3);
    auto s4 = section();
    append(s4.get(), ("Quit " + name).c_str(), "app.quit");
    add_section(app_menu.get(), s4);
  }
  g_menu_append_submenu(bar.get(), state.context->package.name.c_str(),
                        G_MENU_MODEL(app_menu.get()));

  auto file = adopt(g_menu_new());
  append(file.get(), "C_lose Window", "app.close-window");
  g_menu_append_submenu(bar.get(), "File", G_MENU_MODEL(file.get()));

  auto edit = adopt(g_menu_new());
  {
    auto s1 = section();
    append(s1.get(), "Undo", "app.undo", "<Primary>z");
    append(s1.get(), "Redo", "app.redo", "<Primary><Shift>z");
    add_section(edit.get(), s1);
    auto s2 = section();
    append(s2.get(), "Cu_t", "app.cut", "<Primary>x");
    append(s2.get(), "_Copy", "app.copy", "<Primary>c");
    append(s2.get(), "_Paste", "app.paste", "<Primary>v");
    append(s2.get(), "Select _All", "app.select-all", "<Primary>a");
    add_section(edit.get(), s2);
  }
  g_menu_append_submenu(bar.get(), "Edit", G_MENU_MODEL(edit.get()));

  auto view = adopt(g_menu_new());
  append(view.get(), "Toggle Full Screen", "app.toggle-fullscreen");
  g_menu_append_submenu(bar.get(), "View", G_MENU_MODEL(view.get()));

  auto window = adopt(g_menu_new());
  {
    auto s1 = section();
    append(s1.get(), "_Minimize", "app.minimize");
    append(s1.get(), "Zoom", "app.zoom");
    add_section(window.get(), s1);
    auto s2 = section();
    append(s2.get(), "C_lose Window", "app.close-window");
    add_section(window.get(), s2);
  }
  g_menu_append_submenu(bar.get(), "Window", G_MENU_MODEL(window.get()));

  auto help = adopt(g_menu_new());
  g_menu_append_submenu(bar.get(), "Help", G_MENU_MODEL(help.get()));

  return Ref<GMenuModel>(G_MENU_MODEL(bar.release()));
}

}  // namespace taverix::shell
