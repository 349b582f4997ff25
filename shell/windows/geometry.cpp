#include "shell/windows/geometry.hpp"

#include <algorithm>

#include "shell/windows/wm_frame.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace taverix::shell {
namespace {

bool wayland_display([[maybe_unused]] GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  return false;
#endif
}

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

// The monitor a new window opens on. On X11 the one with the pointer, where
// GTK centres a window too (else the primary one); on Wayland, where the
// compositor chooses and GTK 3 knows no pointer position outside its own
// surfaces, the primary one: GTK 3 marks none there, so the first output.
GdkMonitor* opening_monitor(GtkWindow* window, bool wayland) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!wayland) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
    }
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

// The height of what GTK draws above the window's child itself: the
// titlebar of client-side decorations (a Wayland session without
// server-side ones, GNOME's; GTK_CSD=1 on X11), 0 where the window manager
// or compositor draws the frame. The titlebar is one of the window's
// internal children, there once the window is realized; the shadow GTK
// draws around it lies outside the window's geometry and takes no room.
int toolkit_titlebar_height(GtkWindow* window, GtkWidget* content) {
  struct Search {
    GtkWidget* content;
    int height = 0;
  } search{content};
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* child, gpointer data) noexcept {
        auto* s = static_cast<Search*>(data);
        if (child == s->content || !gtk_widget_get_visible(child) ||
            !gtk_widget_get_child_visible(child))
          return;
        int natural = 0;
        gtk_widget_get_preferred_height(child, nullptr, &natural);
        s->height += natural;
      },
      &search);
  return search.height;
}

}  // namespace

ScreenRoom opening_room(GtkWindow* window, GtkWidget* content, int menubar) {
  const bool wayland = wayland_display(window);
  ScreenRoom room;
  room.menubar = menubar;
  // X11: the monitor less the struts of panels and docks (_NET_WORKAREA),
  // the monitor itself without a window manager. Wayland: the output
  // itself, less what is kept free below; GTK 3 learns nothing of panels
  // there (it drops the compositor's configure bounds).
  if (GdkMonitor* monitor = opening_monitor(window, wayland)) {
    GdkRectangle area{0, 0, 0, 0};
    gdk_monitor_get_workarea(monitor, &area);
    room.work_area = {area.x, area.y, area.width, area.height};
  }
  room.frame = wm_frame_before_map(window);
  const int titlebar = toolkit_titlebar_height(window, content);
  room.frame.top += titlebar;
  if (wayland) {
    // What GTK 3 cannot learn there, the output's panels and docks and a
    // titlebar the compositor draws itself, is kept free: 80 px of the
    // output's height (a 44-px panel and a 30-px titlebar, as Plasma's;
    // GNOME's 32-px top bar), of which GTK's own titlebar, where it draws
    // one, is a part.
    constexpr int unknown_height = 80;
    room.work_area.height =
        std::max(0, room.work_area.height - std::max(0, unknown_height - titlebar));
  }
  return room;
}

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

bool on_wayland(const WindowState& window) { return wayland_display(window.window); }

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
