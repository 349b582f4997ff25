#include "shell/present.hpp"

#include <gtk/gtk.h>

#include "notification/service.hpp"

namespace taverix::notification {

void present_main_window(const std::string& activation_token) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return;
  GtkApplication* gtk_app = GTK_APPLICATION(app);
  // The window focused last; GTK keeps an application's windows in focus
  // order, so this is any window at all when none has had the focus yet.
  GtkWindow* window = gtk_application_get_active_window(gtk_app);
  if (window == nullptr) return;
  // The server's token lets the window manager (or compositor) grant the
  // focus to us.
  shell::present_window(window, {.startup_id = {}, .activation_token = activation_token});
}

}  // namespace taverix::notification
