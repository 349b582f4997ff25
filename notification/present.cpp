#include <gtk/gtk.h>

#include "notification/service.hpp"

namespace taverix::notification {

void present_main_window(const std::string& activation_token) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return;
  GtkApplication* gtk_app = GTK_APPLICATION(app);
  GtkWindow* window = gtk_application_get_active_window(gtk_app);
  if (window == nullptr) {
    GList* windows = gtk_application_get_windows(gtk_app);
    if (windows != nullptr) window = GTK_WINDOW(windows->data);
  }
  if (window == nullptr) return;
  // The server's token lets the window manager grant the focus to us.
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present(window);
}

}  // namespace taverix::notification
