#pragma once
// A window's call for attention. Whatever needs the user sets the window's
// urgency hint (the notification service does, for a notification shown
// while the window lacks the focus); the launcher entry's `urgent` follows
// the app's windows' hints, and a window that gets the focus takes its hint
// back. GTK layer only.

#include <gtk/gtk.h>

namespace taverix::shell {
class WindowsRoom;
}

namespace taverix::shell::launcher {

class LauncherEntry;

// Follows every window built from now on for as long as it lives;
// `launcher` outlives them.
void follow_attention(WindowsRoom& windows, LauncherEntry& launcher);

}  // namespace taverix::shell::launcher
