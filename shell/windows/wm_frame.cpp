#include "shell/windows/wm_frame.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <memory>
#include <optional>

#include "shell/gobject.hpp"
#endif

namespace taverix::shell {

#ifdef GDK_WINDOWING_X11
namespace {

// The window's _NET_FRAME_EXTENTS (left, right, top, bottom), once the window
// manager has set it.
std::optional<Extents> frame_extents(Display* xdisplay, Window xid, Atom name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left_over = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(xdisplay, xid, name, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &left_over, &data);
  const std::unique_ptr<unsigned char, FreeWith<XFree>> owned(data);
  if (status != Success || type != XA_CARDINAL || format != 32 || count != 4 || !owned)
    return std::nullopt;
  // Format 32 comes as longs, whatever their width.
  const auto* values = reinterpret_cast<const long*>(owned.get());
  return Extents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                 static_cast<int>(values[2]), static_cast<int>(values[3])};
}

}  // namespace

Extents wm_frame_before_map(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return {};
  GdkScreen* screen = gdk_window_get_screen(gdk);
  if (!gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return {};
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = GDK_WINDOW_XID(gdk);
  const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
  // The answer is a property change, which GDK's event queue would see too:
  // reading the property itself leaves that queue alone. A window manager
  // answers within a few milliseconds; one that never does costs 200 ms once,
  // before the first window shows.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (const auto frame = frame_extents(xdisplay, xid, extents)) return *frame;
    g_usleep(5 * 1000);
  }
  return {};
}

#else

Extents wm_frame_before_map(GtkWindow*) { return {}; }

#endif

}  // namespace taverix::shell
