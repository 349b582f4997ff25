#pragma once
// The notification service: the shell module "notification". Pages ask it
// whether they may notify (always yes) and hand it notifications, which it
// shows as desktop notifications attributed to the application. Toolkit-free.

#include <memory>
#include <string_view>

#include "shell/plugin.hpp"

namespace taverix::notification {

// The module, answering "is_permission_granted", "request_permission" and
// "notify". Its page script (page_scripts()) is the module's own
// window.Notification.
std::unique_ptr<shell::Plugin> make_plugin();

// The module's page library: adds the `notification` member to the bridge
// global. The application lists it among its page API scripts.
std::string_view page_library();

}  // namespace taverix::notification
