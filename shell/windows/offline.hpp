#pragma once
// When the service cannot be reached: the app's own page in place of the
// engine's error, and tries of the failed address until one succeeds.

#include "shell/context.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

// Follows the main-frame loads of the web view of every window built from
// now on: a load of a page of the service (an origin the grant admits in
// this window) that fails for want of the network shows the app's page for
// that address, which is tried again by itself. Subscribes to the ends of
// the web view's documents.
void watch_reachability(WindowsRoom& windows, const Context& context);

}  // namespace taverix::shell
