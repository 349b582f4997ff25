#pragma once
// The default application menu. GTK layer only.

#include <gio/gio.h>

#include "shell/gobject.hpp"

namespace taverix::shell {

struct AppState;

// Builds the default application menu and binds its actions.
Ref<GMenuModel> build_default_menu(AppState& state);

}  // namespace taverix::shell
