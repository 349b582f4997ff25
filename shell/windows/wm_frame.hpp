#pragma once
// The frame an X11 window manager will put around a window that is not yet
// mapped: asked for with _NET_REQUEST_FRAME_EXTENTS and read from the
// window's _NET_FRAME_EXTENTS. In a file of its own because Xlib's headers
// (None, Status, Bool, ...) must stay out of the other files of a unity
// build. GTK layer only.

#include <gtk/gtk.h>

#include "shell/windows/fit.hpp"

namespace taverix::shell {

// The frame around `window` (realized, not yet mapped) as the window manager
// says it will be: zero without a window manager, with one that does not
// answer the request (not listed in its _NET_SUPPORTED) or within 200 ms,
// and on any display but X11.
Extents wm_frame_before_map(GtkWindow* window);

}  // namespace taverix::shell
