#include "shell/present.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace taverix::shell {

void present_window(GtkWindow* window, const LaunchTokens& tokens, [[maybe_unused]] Asker asker) {
  // Launchers that know both kinds set them to the same value; each kind of
  // display prefers its own and takes the other when that is all there is.
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    const std::string& token =
        tokens.activation_token.empty() ? tokens.startup_id : tokens.activation_token;
    // The compositor's activation request for the next present carries it.
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_present(window);
    return;
  }
#endif
  const std::string& id = tokens.startup_id.empty() ? tokens.activation_token : tokens.startup_id;
  // On X11 this sets the window's _NET_STARTUP_ID and its user time from the
  // id's _TIME part, and ends the launch's startup notification.
  if (!id.empty()) {
    gtk_window_set_startup_id(window, id.c_str());
  } else {
#ifdef GDK_WINDOWING_X11
    // A bare present's time is that of the last input the app saw, older
    // than the click the user just made elsewhere.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (asker == Asker::click_elsewhere && gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
      gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk));
      return;
    }
#endif
  }
  gtk_window_present(window);
}

}  // namespace taverix::shell
