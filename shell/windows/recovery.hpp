#pragma once
// A crashed web process: the page is loaded again at once, unless it keeps
// crashing; then a bar above the page offers to reload it.

#include "shell/state.hpp"

namespace taverix::shell {

void watch_web_process(AppState& state, WindowState& window);

}  // namespace taverix::shell
