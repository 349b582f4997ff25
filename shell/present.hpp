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

// Presents `window` with the tokens of the request that asked for it.
void present_window(GtkWindow* window, const LaunchTokens& tokens);

}  // namespace taverix::shell
