#include "shell/launcher/attention.hpp"

#include "shell/focus.hpp"
#include "shell/gobject.hpp"
#include "shell/launcher/entry.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell::launcher {
namespace {

// Whether any window of `window`'s application asks for attention.
bool any_urgent(GtkWindow* window) {
  GtkApplication* app = gtk_window_get_application(window);
  if (app == nullptr) return gtk_window_get_urgency_hint(window) != FALSE;
  for (GList* it = gtk_application_get_windows(app); it != nullptr; it = it->next)
    if (gtk_window_get_urgency_hint(GTK_WINDOW(it->data))) return true;
  return false;
}

void follow_attention(GtkWindow* window, LauncherEntry& launcher) {
  LauncherEntry* entry = &launcher;
  connect<void(GtkWindow*, GParamSpec*)>(
      window, "notify::urgency-hint",
      [entry](GtkWindow* w, GParamSpec*) { entry->set_urgent(any_urgent(w)); });
  // The user has seen the window: it stops asking. (Window managers differ
  // in whether they take the hint back themselves.) The focus is the
  // compositor's word as well as the keyboard's: on a seat without a
  // keyboard GTK never makes the window active.
  on_focus_changed(window, [window](bool focused) {
    if (focused) gtk_window_set_urgency_hint(window, FALSE);
  });
  connect<void(GtkWidget*)>(GTK_WIDGET(window), "destroy", [](GtkWidget* w) {
    gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
  });
}

}  // namespace

void follow_attention(WindowsRoom& windows, LauncherEntry& launcher) {
  windows.on_window_built(
      [&launcher](WindowState& window) { follow_attention(window.window, launcher); });
}

}  // namespace taverix::shell::launcher
