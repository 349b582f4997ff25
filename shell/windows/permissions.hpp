#pragma once
// A web view's permission requests: a page of a granted origin asks the user
// for a camera, microphone, screen or location in a dialog on its window;
// every other kind of request is decided here, none left to the engine.

#include "shell/state.hpp"

namespace taverix::shell {

void watch_permission_requests(AppState& state, WindowState& window);

}  // namespace taverix::shell
