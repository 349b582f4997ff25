#pragma once
// Bringing a window forward for whatever asked for it (a second launch, a
// click on a notification): the token that came with the request lets the
// window manager (X11) or the compositor (Wayland) give the window the focus.
// GTK only, in a library of its own (taverix_shell_present) so that the
// notification service uses it without the shell's GTK + WebKit layer.

#include <gtk/gtk.h>

#include <string>

namespace taverix::shell {

// What a request from the desktop carries so that the window it leads to may
// take the focus: the X11 startup-notification id and the Wayland activation
// token (empty when absent).
struct LaunchTokens {
  std::string startup_id;        // DESKTOP_STARTUP_ID, or "desktop-startup-id"
  std::string activation_token;  // XDG_ACTIVATION_TOKEN, or "activation-token"
};

// What asked for the window, where it brings no token: a request of its
// own (a launch from a terminal), or a click the user has just made in
// another program that hands over nothing of it (a tray host's Activate:
// Plasma on X11 provides an empty token first).
enum class Asker { request, click_elsewhere };

// Presents `window` with the tokens of the request that asked for it: every
// cause goes through here (a notification click with the server's
// ActivationToken, a second launch, a dock's Activate, a tray click).
// Without a token it does what GTK does for a bare present: on X11 the
// window manager decides with the time of the last input the app saw (a
// window manager that prevents focus stealing, KWin's, refuses a time older
// than the focused window's last input and only marks the window); on
// Wayland GTK asks the compositor for a token of its own, tied to that last
// input (none, often), and activates with that, which a compositor may
// refuse (GNOME then shows "Taverix is ready" instead). After a click
// elsewhere, X11 presents with the X server's time of now instead: the
// click came after anything the focused window saw.
void present_window(GtkWindow* window, const LaunchTokens& tokens, Asker asker = Asker::request);

}  // namespace taverix::shell
