#pragma once
// A crashed web process: the page is loaded again at once, unless it keeps
// crashing; then a bar above the page offers to reload it.

#include "shell/windows/window.hpp"

namespace taverix::shell {

// For every window built from now on: places the bar in the window's
// content box and follows the ends of its web view's documents.
void watch_web_processes(WindowsRoom& windows);

}  // namespace taverix::shell
