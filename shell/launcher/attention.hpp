#pragma once
// A window's call for attention. Whatever needs the user sets the window's
// urgency hint (the notification service does, for a notification shown
// while the window lacks the focus); the launcher entry's `urgent` follows
// the app's windows' hints, and a window that gets the focus takes its hint
// back. GTK layer only.

#include <gtk/gtk.h>

namespace taverix::shell::launcher {

class LauncherEntry;

// Follows `window` for as long as it lives; `launcher` outlives it.
void follow_attention(GtkWindow* window, LauncherEntry& launcher);

}  // namespace taverix::shell::launcher
