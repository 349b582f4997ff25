#pragma once
// The shell's URL schemes: the app's own origin and the page bridge. GTK
// layer only.

namespace taverix::shell {

struct AppState;

inline constexpr const char* own_scheme = "taverix";
inline constexpr const char* bridge_scheme = "taverix-ipc";

// Registers the own-origin and bridge schemes on the web context.
void register_schemes(AppState& state);

}  // namespace taverix::shell
