#pragma once
// Where a window and its web view are, read from the live GTK window, in the
// physical pixels that pages get; the window's state (maximised, ...) and
// the toggle of maximised. GTK layer only.

#include <nlohmann/json.hpp>

#include "shell/windows/fit.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

int scale_of(const WindowState& window);
// Whether the window is on a Wayland display, where a client never learns
// where it or the pointer is on the screen: a position is left unanswered
// there, not made up.
bool on_wayland(const WindowState& window);
// The web view's area, and where it is on the screen.
Size inner_size(const WindowState& window);
Point inner_position(const WindowState& window);
// The whole window with the decorations of the window manager and the menubar.
Size outer_size(const WindowState& window);
Point outer_position(const WindowState& window);
// The web view's place inside its window.
Point webview_position(const WindowState& window);

// The room a new window has on the monitor it opens on (fit.hpp), for
// `window` realized but not yet shown, whose child `content` holds the
// menubar (`menubar` high) and the web view. In GDK's application pixels, as
// gtk_window_set_default_size and gtk_window_move take them.
ScreenRoom opening_room(GtkWindow* window, GtkWidget* content, int menubar);

// Whether GDK reports `flag` for the window (never before it is realized).
bool has_window_state(GtkWindow* window, GdkWindowState flag);
// Unmaximises a maximised window and maximises any other.
void toggle_maximized(GtkWindow* window);

inline nlohmann::json to_json(Size size) {
  return {{"width", size.width}, {"height", size.height}};
}
inline nlohmann::json to_json(Point point) { return {{"x", point.x}, {"y", point.y}}; }

}  // namespace taverix::shell
