#pragma once
// Whether a window has the focus, as the window manager or compositor sees
// it. GTK 3 makes a window active (gtk_window_is_active, notify::is-active)
// only when it gets the keyboard: on Wayland that is the seat's keyboard
// entering the surface, which never happens on a seat without a keyboard
// (a tablet, a headless session), and may come after the compositor has
// already activated the window. The compositor's own word, the toplevel's
// "activated" state (GDK_WINDOW_STATE_FOCUSED), counts too there. On X11
// that state is no guide (GDK sets it for good under a window manager that
// does not report it), so there only the keyboard focus counts. GTK only,
// in taverix_shell_present.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace taverix::shell {

bool has_focus(GtkWindow* window);

// Calls `changed(focused)` each time has_focus(window) changes, for as long
// as the window lives.
void on_focus_changed(GtkWindow* window, std::function<void(bool)> changed);

}  // namespace taverix::shell
