/*
 * Reads positions and sizes from GTK and GDK on each call, keeping nothing, and multiplies them by
 * the window's integer scale factor because GTK works in logical pixels. Outer values come from
 * the frame around the window, inner ones from the web view's allocation and its offset in the
 * window. Before the window is realized, positions fall back to zero.
 */
#include "shell/windows/geometry.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace taverix::shell {
namespace {

// In logical pixels. Without a GDK window there is no frame to measure, so the position stays 0, 0
// and the size leaves out decorations.
GdkRectangle frame_of(const WindowState& window) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window))) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_size(window.window, &frame.width, &frame.height);
  }
  return frame;
}

}  // namespace

bool has_window_state(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

void toggle_maximized(GtkWindow* window) {
  // GTK only asks the window manager for the change, so this state can lag behind a toggle made
  // just before.
  if (has_window_state(window, GDK_WINDOW_STATE_MAXIMIZED))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

bool on_wayland([[maybe_unused]] const WindowState& window) {
#ifdef GDK_WINDOWING_WAYLAND
  // Checked at run time, since one GDK build can hold several backends.
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window.window)));
#else
  return false;
#endif
}

int scale_of(const WindowState& window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

Size inner_size(const WindowState& window) {
  const int scale = scale_of(window);
  GtkWidget* view = GTK_WIDGET(window.web_view);
  return {gtk_widget_get_allocated_width(view) * scale,
          gtk_widget_get_allocated_height(view) * scale};
}

Point webview_position(const WindowState& window) {
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(window.web_view), GTK_WIDGET(window.window), 0, 0, &x,
                                   &y);
  const int scale = scale_of(window);
  return {x * scale, y * scale};
}

Point inner_position(const WindowState& window) {
  int x = 0;
  int y = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window)))
    gdk_window_get_origin(gdk, &x, &y);
  const int scale = scale_of(window);
  const Point offset = webview_position(window);
  // Both terms are physical by now: at scale 2, an origin of (100, 50) and a view 30 logical
  // pixels down, offset (0, 60), give (200, 160).
  return {x * scale + offset.x, y * scale + offset.y};
}

Size outer_size(const WindowState& window) {
  const GdkRectangle frame = frame_of(window);
  const int scale = scale_of(window);
  return {frame.width * scale, frame.height * scale};
}

Point outer_position(const WindowState& window) {
  const GdkRectangle frame = frame_of(window);
  const int scale = scale_of(window);
  return {frame.x * scale, frame.y * scale};
}

}  // namespace taverix::shell
