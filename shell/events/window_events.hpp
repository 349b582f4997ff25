#pragma once
// The events a window tells its listeners about itself. GTK layer only.

#include <string_view>

namespace taverix::shell {

struct AppState;
struct WindowState;

// Connects the window's own events (resized, moved, focus, blur,
// scale-factor-changed) to its listeners.
void watch_window_events(AppState& state, WindowState& window);

// Tells every window's listeners of a new theme ("light" or "dark").
void theme_changed(AppState& state, std::string_view theme);

}  // namespace taverix::shell
