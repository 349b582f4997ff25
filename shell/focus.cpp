#include "shell/focus.hpp"

#include <gdk/gdkwayland.h>

#include <memory>
#include <utility>

#include "shell/gobject.hpp"

namespace taverix::shell {

bool has_focus(GtkWindow* window) {
  if (gtk_window_is_active(window)) return true;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr || !GDK_IS_WAYLAND_WINDOW(surface)) return false;
  return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED) != 0;
}

void on_focus_changed(GtkWindow* window, std::function<void(bool)> changed) {
  struct Follower {
    std::function<void(bool)> changed;
    bool focused;
    void update(GtkWindow* w) {
      const bool now = has_focus(w);
      if (now == focused) return;
      focused = now;
      changed(now);
    }
  };
  auto follower = std::make_shared<Follower>(Follower{std::move(changed), has_focus(window)});
  connect<void(GtkWindow*, GParamSpec*)>(
      window, "notify::is-active", [follower](GtkWindow* w, GParamSpec*) { follower->update(w); });
  connect<gboolean(GtkWidget*, GdkEventWindowState*)>(
      window, "window-state-event",
      [follower](GtkWidget* w, GdkEventWindowState* event) -> gboolean {
        if ((event->changed_mask & GDK_WINDOW_STATE_FOCUSED) != 0) follower->update(GTK_WINDOW(w));
        return FALSE;  // GTK goes on handling it
      });
}

}  // namespace taverix::shell
