#include "shell/present.hpp"

#include <gtk/gtk.h>

#include "notification/service.hpp"
#include "shell/focus.hpp"

namespace taverix::notification {

namespace {

// The window focused last; GTK keeps an application's windows in focus
// order, so this is any window at all when none has had the focus yet.
GtkWindow* main_window() {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

}  // namespace

void ask_for_attention() {
  GtkWindow* window = main_window();
  if (window != nullptr && !shell::has_focus(window)) gtk_window_set_urgency_hint(window, TRUE);
}

void present_main_window(const std::string& activation_token) {
  GtkWindow* window = main_window();
  if (window == nullptr) return;
  // The server's token lets the window manager (or compositor) grant the
  // focus to us.
  shell::present_window(window, {.startup_id = {}, .activation_token = activation_token});
}

}  // namespace taverix::notification
